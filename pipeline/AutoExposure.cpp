// One auto-exposure step per video frame, on the grab thread: the frame's
// brightness over the AE rectangle, then the search state machine under
// aeMutex, which leaves the new time and gain in params.
//
// The search keeps up to four references (brightness with the time and gain
// it was measured at): one reference scales by target / brightness, two on
// both sides of the target interpolate. On a flicker grid, policy 1 ends
// with a gain-only search between two neighbouring grid times.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/TraceLog.h"
#include "pipeline/AeMeasure.h"
#include "pipeline/Pipeline.h"
#include "pipeline/StageTrace.h"

namespace {

// The status says which references are valid. OneRef uses reference 0, Bracket uses 0 on the dark
// side of the target and 1 on the bright side, and the two gain states use 2 and 3 in the same
// way. Start uses none.
enum AeStatus : int32_t {
  AeStatusStart = 0,
  AeStatusOneRef = 1,
  AeStatusBracket = 2,
  AeStatusGainOneRef = 3,
  AeStatusGainBracket = 4,
};

// The policy decides which of time and gain the search may write. Policies 1 and 3 manage both but
// exhaust the preferred one before they raise the other.
enum AePolicy : uint8_t {
  AePolicyExpoOnly = 0,
  AePolicyExpoPreferred = 1,
  AePolicyGainOnly = 2,
  AePolicyGainPreferred = 3,
};

// On the 0..255 scale. Above it the search does not rely on the measured brightness for
// interpolation, but drops to the minimum or divides the interval by a fixed share.
constexpr int32_t kOverExposed = 230;

// Other values of hz50 mean that times are not tied to a grid.
bool IsFlickerGrid(const PlContextBase* ctx) {
  return ctx && (ctx->params.hz50 == 0 || ctx->params.hz50 == 1);
}

// Rounds to nearest, so 7 x 1 / 2 gives 4. A zero divisor or a result beyond 32 bits gives 0.
uint32_t MulDivRound(uint32_t a, uint16_t b, uint16_t c) {
  if (c == 0) return 0;
  const uint64_t q = (uint64_t(a) * b + c / 2) / c;
  return q > std::numeric_limits<uint32_t>::max() ? 0 : uint32_t(q);
}

// The negated test also turns NaN into 0. Converting a double outside the target range would be
// undefined, so both ends are handled before the cast.
uint32_t SatTime(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : uint32_t(v);
}

uint16_t SatGain(double v) {
  if (!(v > 0)) return 0;
  return v >= 65535.0 ? 65535 : uint16_t(v);
}

struct Proposal {
  uint32_t time;
  uint16_t gain;
};

// One step of the search over the context's state; every value it writes
// is managed by the policy.
class AeStep {
 public:
  // The time limits are rounded like the proposals, so that both can be compared on the same grid.
  // Rounding 1 yields the shortest grid time, which is taken as the period and is used only when
  // grid_ is set. The object copies limits and policy, so it is built for one step, under the
  // mutex.
  AeStep(PlContextBase& ctx)
      : c_(ctx),
        p_(ctx.params),
        policy_(ctx.params.aePolicy),
        target_(ctx.params.aeTarget),
        tMin_(PL_RoundExpoTime(&ctx, ctx.aeTimeMin)),
        tMax_(PL_RoundExpoTime(&ctx, ctx.aeTimeMax)),
        gMin_(ctx.aeGainMin),
        gMax_(ctx.aeGainMax),
        grid_(IsFlickerGrid(&ctx)),
        period_(PL_RoundExpoTime(&ctx, 1)) {}

  bool Run(int32_t nBri, const PlFrameInfo* info);

 private:
  bool TimeManaged() const { return policy_ != AePolicyGainOnly; }
  bool GainManaged() const { return policy_ != AePolicyExpoOnly; }
  uint32_t Round(uint32_t t) const { return PL_RoundExpoTime(&c_, t); }

  // Pairs the brightness with the settings now in params, so it must run before Apply replaces
  // them. A value the policy does not manage keeps its old entry.
  void Record(int k, int32_t bri) {
    c_.aeRefBri[k] = bri;
    if (TimeManaged()) c_.aeRefExpoTime[k] = int32_t(p_.expoTime);
    if (GainManaged()) c_.aeRefGain[k] = p_.expoGain;
  }
  void Copy(int from, int to) {
    c_.aeRefBri[to] = c_.aeRefBri[from];
    if (TimeManaged()) c_.aeRefExpoTime[to] = c_.aeRefExpoTime[from];
    if (GainManaged()) c_.aeRefGain[to] = c_.aeRefGain[from];
  }
  // Two references with equal settings cannot form a bracket, because interpolation between them
  // would have no span.
  bool Differs(int k) const {
    const bool t = uint32_t(c_.aeRefExpoTime[k]) != p_.expoTime;
    const bool g = uint32_t(c_.aeRefGain[k]) != p_.expoGain;
    if (policy_ == AePolicyExpoOnly) return t;
    if (policy_ == AePolicyGainOnly) return g;
    return t || g;
  }
  // Two grid times one period apart; the 60 Hz grid alternates steps of
  // 8333 and 8334 us, so either counts.
  bool OnePeriodApart(int64_t lo, int64_t hi) const {
    return std::llabs(hi - lo - int64_t(period_)) <= 1;
  }

  bool Overexposed(int32_t nBri);
  bool IntoGridAndLimits();
  bool GainIntoTime();
  bool TimeIntoGain();
  bool ConditionChanged(int32_t bri, uint8_t policy) const;
  bool TimeTest(int lo, int hi, uint8_t policy) const;
  bool GainTest(int lo, int hi, uint8_t policy) const;
  bool Spread(int lo, int hi) const {
    return c_.aeRefBri[hi] - c_.aeRefBri[lo] > int32_t(p_.aeThreshold);
  }
  bool Restart(int32_t bri, uint8_t policy, Proposal& out);
  Proposal NextStep(uint8_t policy) const;
  Proposal ScaleOneRef(uint8_t policy) const;
  Proposal Bracket(uint8_t policy) const;
  int64_t Interp(const int32_t* x, int lo, int hi) const;
  void Apply(const Proposal& next);
  void LogReferences(int32_t bri) const;

  PlContextBase& c_;
  PlParams& p_;
  const uint8_t policy_;
  const int32_t target_;
  const uint32_t tMin_, tMax_;
  const uint16_t gMin_, gMax_;
  const bool grid_;
  const uint32_t period_;
};

// Over-exposed from the start, or with an over-exposed reference: both to
// their minimum at once.
bool AeStep::Overexposed(int32_t nBri) {
  // Works only at the start or with a single over-exposed reference. Once there is a bracket, the
  // bright side is brought down by the fixed shares in Bracket and NextStep.
  if (nBri <= kOverExposed) return false;
  if (LogInfoOn())
    LogMessage("%s: over exposure, nBri = %d, aeStatus = %d", "AutoExposure", nBri, c_.aeStatus);
  if (c_.aeStatus != AeStatusStart &&
      !(c_.aeStatus == AeStatusOneRef && c_.aeRefBri[0] > kOverExposed))
    return false;
  if (TimeManaged()) p_.expoTime = tMin_;
  if (GainManaged()) p_.expoGain = gMin_;
  return true;
}

// A time off the grid, or a value outside the limits, is moved there and
// the search starts again.
bool AeStep::IntoGridAndLimits() {
  if (TimeManaged()) {
    if (grid_) {
      const uint32_t r = Round(p_.expoTime);
      // Differences below 10 count as being on the grid, so small rounding does not restart the
      // search.
      if (std::llabs(int64_t(r) - int64_t(p_.expoTime)) >= 10) {
        p_.expoTime = r;
        c_.aeStatus = AeStatusStart;
        return true;
      }
    }
    // After a restart here the caller ends the step, so the corrected value gets a frame of its
    // own before it is judged.
    if (p_.expoTime < tMin_ || p_.expoTime > tMax_) {
      p_.expoTime = p_.expoTime < tMin_ ? tMin_ : tMax_;
      c_.aeStatus = AeStatusStart;
      return true;
    }
  }
  if (GainManaged() && (p_.expoGain < gMin_ || p_.expoGain > gMax_)) {
    p_.expoGain = p_.expoGain < gMin_ ? gMin_ : gMax_;
    c_.aeStatus = AeStatusStart;
    return true;
  }
  return false;
}

// Policy 1: gain above its minimum becomes time.
bool AeStep::GainIntoTime() {
  // Keeps the product of time and gain: time 10000 at gain 300 with minimum gain 100 becomes time
  // 30000 at gain 100. The result may pass the maximum time, and IntoGridAndLimits then pulls it
  // back on the next step.
  if (policy_ != AePolicyExpoPreferred || p_.expoGain == gMin_ || p_.expoTime >= tMax_)
    return false;
  p_.expoTime = Round(MulDivRound(p_.expoTime, p_.expoGain, gMin_));
  p_.expoGain = gMin_;
  return true;
}

// Policy 3: time above its minimum becomes gain (never through a zero
// minimum).
bool AeStep::TimeIntoGain() {
  if (policy_ != AePolicyGainPreferred || p_.expoTime == tMin_ || p_.expoGain >= gMax_ ||
      tMin_ == 0)
    return false;
  // The product is formed in double because it can exceed 32 bits. Time 400 at gain 100 with
  // minimum time 200 becomes gain 200. A gain above gMax_ is cut by IntoGridAndLimits on the next
  // step.
  p_.expoGain = SatGain(std::floor(double(p_.expoGain) * double(p_.expoTime) / double(tMin_)));
  p_.expoTime = tMin_;
  return true;
}

// True means the bracket is of no more use. Either its times are more than a factor 5 apart, or
// they do not increase although the brightness differs by more than the threshold, which points to
// a changed scene. At the maximum time, policy 1 turns to the gains.
bool AeStep::TimeTest(int lo, int hi, uint8_t policy) const {
  const double tLo = uint32_t(c_.aeRefExpoTime[lo]), tHi = uint32_t(c_.aeRefExpoTime[hi]);
  if (tHi > tLo) return tHi / tLo > 5;
  if (tHi < double(c_.aeTimeMax)) return Spread(lo, hi);
  // Passing policy 0 makes GainTest stop at its own last line, so the two tests do not call each
  // other endlessly.
  return policy == AePolicyExpoPreferred ? GainTest(lo, hi, AePolicyExpoOnly) : false;
}

bool AeStep::GainTest(int lo, int hi, uint8_t policy) const {
  const double gLo = c_.aeRefGain[lo], gHi = c_.aeRefGain[hi];
  if (gHi > gLo) return gHi / gLo > 5;
  if (gHi < gMax_) return Spread(lo, hi);
  return policy == AePolicyGainPreferred ? TimeTest(lo, hi, AePolicyGainOnly) : false;
}

// Decides whether the stored references still describe the scene. The order of the tests matters,
// as a later one presumes that the bracket passed the earlier ones.
bool AeStep::ConditionChanged(int32_t bri, uint8_t policy) const {
  const int32_t tol = grid_ ? 4 : 2;
  const int32_t* b = c_.aeRefBri;
  const int32_t status = c_.aeStatus;
  if (status == AeStatusOneRef || status == AeStatusGainOneRef) {
    const int32_t ref = b[status == AeStatusOneRef ? 0 : 2];
    // A reference above the target leads to lower settings, so the image should get darker. With
    // target 120, reference 160 and tolerance 2, a reading of 165 means that the scene changed.
    return ref > target_ ? bri - ref > tol : ref - bri > tol;
  }
  if (status != AeStatusBracket && status != AeStatusGainBracket) return false;
  const int lo = status == AeStatusBracket ? 0 : 2, hi = lo + 1;
  // The bracket must still enclose both the target and the current brightness, within the
  // tolerance.
  if (target_ - b[hi] > tol || b[lo] - target_ > tol || b[lo] - bri > tol || bri - b[hi] > tol)
    return true;
  if (status == AeStatusBracket) {
    const int32_t* t = c_.aeRefExpoTime;
    const int32_t* g = c_.aeRefGain;
    // The darker reference must not have the larger exposure. Policy 1 compares gain first and
    // policy 3 time first, since that value is raised last and so outweighs the other.
    bool wrongOrder = false;
    switch (policy) {
      case AePolicyExpoOnly:
        wrongOrder = uint32_t(t[0]) > uint32_t(t[1]);
        break;
      case AePolicyExpoPreferred:
        wrongOrder = g[0] != g[1] ? g[0] > g[1] : uint32_t(t[0]) > uint32_t(t[1]);
        break;
      case AePolicyGainOnly:
        wrongOrder = g[0] > g[1];
        break;
      default:
        wrongOrder = t[0] != t[1] ? uint32_t(t[0]) > uint32_t(t[1]) : g[0] > g[1];
        break;
    }
    if (wrongOrder) return true;
  }
  const int32_t d = std::abs(bri - c_.aeLastBri);
  // Progress of less than a tenth of the remaining distance counts as stalled. From 100 to 101
  // with target 120 gives 1 / 19, about 0.05, and restarts; from 100 to 105 gives 5 / 15 and goes
  // on. The tests below are reached only when the brightness did not move at all.
  if (d > 0) return double(d) / std::abs(bri - target_) < 0.1;
  if (bri > kOverExposed) return true;
  if (status == AeStatusGainBracket) return GainTest(lo, hi, AePolicyExpoOnly);
  switch (policy) {
    case AePolicyExpoOnly:
    case AePolicyExpoPreferred:
      return TimeTest(lo, hi, policy);
    default:
      return GainTest(lo, hi, policy);
  }
}

// Returns true when the new values are already in params, and the caller must then not apply a
// proposal. On false, the current frame has become reference 0 and out holds the next settings.
bool AeStep::Restart(int32_t bri, uint8_t policy, Proposal& out) {
  if (bri > kOverExposed) {
    if (TimeManaged()) p_.expoTime = tMin_;
    if (GainManaged()) p_.expoGain = gMin_;
    c_.aeStatus = AeStatusStart;
    return true;
  }
  if (GainIntoTime() || TimeIntoGain()) return true;
  Record(0, bri);
  c_.aeStatus = AeStatusOneRef;
  out = NextStep(policy);
  return false;
}

// X_hi + (target - B_hi)(X_hi - X_lo) / (B_hi - B_lo), in 64 bits.
int64_t AeStep::Interp(const int32_t* x, int lo, int hi) const {
  const int64_t bLo = c_.aeRefBri[lo], bHi = c_.aeRefBri[hi];
  const int64_t xLo = x[lo], xHi = x[hi];
  if (bHi == bLo) return xHi;
  // With brightness 80 and 160 at times 10000 and 20000 and target 120, this gives 20000 - 40 x
  // 10000 / 80 = 15000.
  return xHi + (target_ - bHi) * (xHi - xLo) / (bHi - bLo);
}

Proposal AeStep::ScaleOneRef(uint8_t policy) const {
  const uint32_t t0 = uint32_t(c_.aeRefExpoTime[0]);
  const uint16_t g0 = uint16_t(c_.aeRefGain[0]);
  // The divisor is at least 1, because Run raises a brightness of 0 before recording it. The
  // factor is held between 0.1 and 10, so one dark or bright frame cannot throw the settings
  // further than that.
  double f = double(target_) / c_.aeRefBri[0];
  f = f < 0.1 ? 0.1 : std::min(f, 10.0);
  Proposal n{p_.expoTime, p_.expoGain};
  switch (policy) {
    case AePolicyExpoOnly:
      n.time = SatTime(t0 * f);
      break;
    case AePolicyGainOnly:
      n.gain = SatGain(g0 * f);
      break;
    case AePolicyExpoPreferred:
      // Brightening lengthens the time until it is at its maximum and only then raises the gain.
      // Darkening goes the other way and takes the gain down to its minimum before it shortens the
      // time.
      if (f > 1 && t0 == tMax_) {
        n = {t0, SatGain(g0 * f)};
      } else if (f > 1) {
        n = {Round(SatTime(t0 * f)), gMin_};
        // Rounding can return the time it started from, which would stall the search, so it moves
        // on by one period.
        if (grid_ && n.time == t0) n.time += period_;
      } else if (g0 == gMin_) {
        n = {Round(SatTime(t0 * f)), gMin_};
        // The subtraction is limited to the time itself, as an unsigned value would wrap below
        // zero.
        if (grid_ && n.time == t0) n.time -= std::min(period_, n.time);
      } else {
        n = {Round(t0), SatGain(g0 * f)};
      }
      break;
    default:
      // Policy 3 mirrors this: gain rises first, and time goes down before gain does.
      if (f > 1)
        n = g0 == gMax_ ? Proposal{SatTime(t0 * f), g0} : Proposal{tMin_, SatGain(g0 * f)};
      else
        n = t0 == tMin_ ? Proposal{t0, SatGain(g0 * f)} : Proposal{SatTime(t0 * f), g0};
      break;
  }
  return n;
}

Proposal AeStep::Bracket(uint8_t policy) const {
  const int32_t* t = c_.aeRefExpoTime;
  const int32_t* g = c_.aeRefGain;
  const bool over = c_.aeRefBri[1] > kOverExposed;
  const uint32_t t0 = uint32_t(t[0]), t1 = uint32_t(t[1]);
  // An over-exposed bright side has no usable slope, so the time goes a quarter of the way up from
  // the dark side: 10000 and 50000 give 20000. The gain below takes the midpoint instead.
  auto time = [&] {
    const int64_t q = int64_t(t0) + (int64_t(t1) - int64_t(t0)) / 4;
    return SatTime(double(over ? q : Interp(t, 0, 1)));
  };
  auto gain = [&] {
    const int64_t m = (int64_t(g[0]) + g[1]) / 2;
    return SatGain(double(over ? m : Interp(g, 0, 1)));
  };
  Proposal n{p_.expoTime, p_.expoGain};
  switch (policy) {
    case AePolicyExpoOnly:
      n.time = time();
      break;
    case AePolicyGainOnly:
      n.gain = gain();
      break;
    case AePolicyExpoPreferred: {
      // With the dark reference at the maximum time, brightness can be gained only through gain.
      if (t0 == tMax_) {
        n = {t0, gain()};
        break;
      }
      const uint32_t r = Round(time());
      n = {r, gMin_};
      if (!grid_) break;
      // While the two times are more than a period apart, the proposal is kept off both ends, so
      // that the bracket shrinks. With a period of 10000 and times 10000 and 40000, a result of
      // 40000 becomes 30000. For neighbouring times the darker one is taken, which lets Run enter
      // the gain search.
      if (int64_t(t1) - int64_t(t0) > int64_t(period_) && !OnePeriodApart(t0, t1))
        n.time = r == t0 ? r + period_ : (r == t1 ? r - std::min(period_, r) : r);
      else
        n.time = t0;
      break;
    }
    default:
      n = g[0] == gMax_ ? Proposal{time(), uint16_t(g[0])} : Proposal{tMin_, gain()};
      break;
  }
  return n;
}

// Reads the status after Run has updated it, so the transition and its references must be stored
// before this call.
Proposal AeStep::NextStep(uint8_t policy) const {
  Proposal n{p_.expoTime, p_.expoGain};
  switch (c_.aeStatus) {
    case AeStatusOneRef:
      n = ScaleOneRef(policy);
      break;
    case AeStatusBracket:
      n = Bracket(policy);
      break;
    case AeStatusGainOneRef: {
      // The gain search holds the time of reference 2 and moves the gain alone.
      const double f = std::min(double(target_) / c_.aeRefBri[2], 10.0);
      n = {uint32_t(c_.aeRefExpoTime[2]), SatGain(c_.aeRefGain[2] * f)};
      break;
    }
    case AeStatusGainBracket: {
      const int32_t* g = c_.aeRefGain;
      const bool over = c_.aeRefBri[3] > kOverExposed;
      const int64_t v = over ? (int64_t(g[2]) + g[3]) / 2 : Interp(g, 2, 3);
      n = {uint32_t(c_.aeRefExpoTime[2]), SatGain(double(v))};
      break;
    }
    default:
      break;
  }
  // Interpolated and scaled times are generally off the grid, so they are rounded before Apply
  // limits them.
  if (TimeManaged()) n.time = Round(n.time);
  return n;
}

void AeStep::Apply(const Proposal& next) {
  // std::clamp is undefined when the lower bound exceeds the upper, so the upper bound is raised
  // to at least the lower.
  if (TimeManaged()) p_.expoTime = std::clamp(next.time, tMin_, std::max(tMin_, tMax_));
  if (GainManaged()) p_.expoGain = std::clamp(next.gain, gMin_, std::max(gMin_, gMax_));
  // On a grid the gain search needs a gain above the minimum at a time below the maximum, which
  // the two lines below would undo.
  if (grid_) return;
  if (policy_ == AePolicyExpoPreferred && p_.expoTime < tMax_) p_.expoGain = gMin_;
  if (policy_ == AePolicyGainPreferred && p_.expoGain < gMax_) p_.expoTime = c_.aeTimeMin;
}

void AeStep::LogReferences(int32_t bri) const {
  if (!LogInfoOn()) return;
  const char* names[3] = {"aeRefBri", "aeRefExpoTime", "aeRefGain"};
  const int32_t* values[3] = {c_.aeRefBri, c_.aeRefExpoTime, c_.aeRefGain};
  for (int i = 0; i < 3; ++i)
    LogMessage("%s: nBri = %d, aeStatus = %d, %s[0] = %d, %s[1] = %d, %s[2] = %d, %s[3] = %d",
               "AutoExposure", bri, c_.aeStatus, names[i], values[i][0], names[i], values[i][1],
               names[i], values[i][2], names[i], values[i][3]);
}

// Runs one step and returns true only when a one-shot search, aeEnable 2, has settled and been
// switched off. Over-exposure and limit corrections come first and act on any measured frame,
// while the actual search waits for frames that match the current settings.
bool AeStep::Run(int32_t nBri, const PlFrameInfo* info) {
  if (Overexposed(nBri)) return false;
  if (IntoGridAndLimits()) return false;
  // Brightness is later a divisor in the scaling, so a black frame counts as 1.
  const int32_t bri = nBri == 0 ? 1 : nBri;
  // Frames taken with other settings: only every third is evaluated. A
  // frame without information counts as one.
  const bool other = !info || info->expoTime != p_.expoTime || info->gain != p_.expoGain;
  // Frames already under way still carry the old settings, and judging them would correct the same
  // error twice. The counter moves only on such frames, and its every third value lets the search
  // go on even if the information never matches.
  if (other && ++c_.aeMismatchCount % 3 != 0) return false;
  // Close enough to the target, the settings stay and the references are dropped, so a later drift
  // starts a new search.
  if (std::abs(bri - target_) < int32_t(p_.aeThreshold)) {
    c_.aeStatus = AeStatusStart;
    if (p_.aeEnable == 2) {
      p_.aeEnable = 0;
      if (LogInfoOn())
        LogMessage("%s: stable now, once finish: %d, threshold = %d", "AutoExposure", bri,
                   int(p_.aeThreshold));
      return true;
    }
    if (LogInfoOn())
      LogMessage("%s: stable now: %d, threshold = %d", "AutoExposure", bri, int(p_.aeThreshold));
    return false;
  }
  LogReferences(bri);

  Proposal next{p_.expoTime, p_.expoGain};
  const int32_t status = c_.aeStatus;
  const bool gainPhase = status == AeStatusGainOneRef || status == AeStatusGainBracket;
  if (gainPhase && policy_ != AePolicyExpoPreferred) return false;
  const uint8_t policy = gainPhase ? uint8_t(AePolicyExpoPreferred) : policy_;
  // At the start there are no references to test.
  if (status != AeStatusStart && ConditionChanged(bri, policy)) {
    if (LogInfoOn()) LogMessage("%s: condition changed from %d: %d", "AutoExposure", status, bri);
    if (Restart(bri, policy, next)) return false;
    Apply(next);
    return false;
  }
  switch (status) {
    case AeStatusStart:
      // A trade between gain and time should leave the brightness about the same, so the step ends
      // here and the search begins from the new pair on a later frame.
      if (GainIntoTime() || TimeIntoGain()) return false;
      Record(0, bri);
      c_.aeStatus = AeStatusOneRef;
      break;
    case AeStatusOneRef:
    case AeStatusGainOneRef: {
      const int lo = status == AeStatusOneRef ? 0 : 2;
      const int32_t ref = c_.aeRefBri[lo];
      const int32_t bracket = status == AeStatusOneRef ? AeStatusBracket : AeStatusGainBracket;
      // Keeps the dark side in lo and the bright side in lo + 1. With target 120 and reference 160
      // at time 20000, a reading of 90 at 10000 moves the old reference up and takes its place.
      // Without a grid, policy 0 then interpolates to 14286.
      if (bri < target_) {
        if (ref > target_ && Differs(lo)) {
          Copy(lo, lo + 1);
          c_.aeStatus = bracket;
          c_.aeLastBri = bri;
        }
        Record(lo, bri);
      } else if (ref < target_ && Differs(lo)) {
        Record(lo + 1, bri);
        c_.aeStatus = bracket;
        c_.aeLastBri = bri;
      } else {
        Record(lo, bri);
      }
      break;
    }
    case AeStatusBracket:
    case AeStatusGainBracket: {
      const int lo = status == AeStatusBracket ? 0 : 2;
      // The new reading replaces the reference on its own side of the target, which narrows the
      // bracket.
      Record(bri < target_ ? lo : lo + 1, bri);
      c_.aeLastBri = bri;
      // Neighbouring grid times leave nothing between them to try. When the frame was taken at the
      // darker one, the search fixes that time and starts again with gain, from reference 2 at the
      // minimum gain.
      if (status == AeStatusBracket && grid_ && policy_ == AePolicyExpoPreferred &&
          OnePeriodApart(uint32_t(c_.aeRefExpoTime[0]), uint32_t(c_.aeRefExpoTime[1])) &&
          p_.expoTime == uint32_t(c_.aeRefExpoTime[0])) {
        c_.aeStatus = AeStatusGainOneRef;
        c_.aeRefExpoTime[2] = c_.aeRefExpoTime[0];
        c_.aeRefBri[2] = bri;
        c_.aeRefGain[2] = gMin_;
      }
      break;
    }
    default:
      // An unknown status is reset and the settings stay as they are.
      c_.aeStatus = AeStatusStart;
      return false;
  }
  Apply(NextStep(policy));
  return false;
}

// The step goes on only if measured is true and the result is not negative, so a failed
// measurement leaves the settings and the search state alone.
template <class Ctx>
int32_t MeasureBrightness(Ctx& ctx, const typename Ctx::Sample* frame, const PlRect* roi,
                          const PlFrameInfo* info, bool& measured) {
  measured = false;
  // In this mode the brightness comes from the frame information and no pixel is read. A
  // percentage of 0 or 100 takes entry 0, anything else entry 1.
  if (ctx.aePercentMode) {
    if (!info) return -1;
    measured = true;
    const uint8_t percent = ctx.params.aePercent;
    return info->brightness[percent == 0 || percent == 100 ? 0 : 1];
  }
  PlRect r{ctx.aeRectPx[0], ctx.aeRectPx[1], ctx.aeRectPx[2], ctx.aeRectPx[3]};
  int32_t w = ctx.width, h = ctx.height;
  if (roi) {
    // A rectangle that is not wholly inside the region is refused and not clipped, so a partial
    // area does not steer the exposure.
    if (r.left < roi->left || r.right > roi->right || r.top < roi->top || r.bottom > roi->bottom) {
      if (LogInfoOn())
        LogMessage("%s: bad roi, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", "AutoExposure",
                   r.left, r.top, r.right, r.bottom, roi->left, roi->top, roi->right, roi->bottom);
      return -1;
    }
    // The rectangle and size are made relative to the region, whose rows are what the buffer then
    // holds.
    r = {r.left - roi->left, r.top - roi->top, r.right - roi->left, r.bottom - roi->top};
    w = roi->right - roi->left;
    h = roi->bottom - roi->top;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
  measured = true;
  switch (ctx.pixelFormat) {
    case PixelFormatRaw8:
    case PixelFormatRaw10:
    case PixelFormatRaw12:
    case PixelFormatRaw14:
    case PixelFormatRaw16:
      if (ctx.depth == 8) return GetAverageIntensityByte(w, h, r, ctx.maxDepth, ctx.hasIsp, bytes);
      return GetAverageIntensityUshort(w, h, r, ctx.depth, ctx.hasIsp,
                                       reinterpret_cast<const uint16_t*>(frame));
    case PixelFormatVuyy:
    case PixelFormatUyvy:
      return GetAverageIntensityYuv(ctx.outWidth, ctx.outHeight, bytes, ctx.yuvLumaTable,
                                    ctx.hasIsp, ctx.pixelFormat, ctx.maxDepth, r);
    case PixelFormatSensor9:
    case PixelFormatSensor10:
      return GetAverageIntensityPlane(ctx.outWidth, ctx.outHeight, r, bytes);
    default:
      measured = false;
      return -1;
  }
}

template <class Ctx>
bool AutoExposureStep(Ctx* ctx, const typename Ctx::Sample* frame, const PlRect* roi,
                      const PlFrameInfo* info) {
  if (!ctx || !frame) return false;
  bool measured = false;
  const int32_t nBri = MeasureBrightness(*ctx, frame, roi, info, measured);
  bool reached = false;
  if (measured && nBri >= 0) {
    // The pixels are summed before the lock is taken, so the mutex is held only for the short
    // search step.
    std::lock_guard lock(*ctx->aeMutex);
    reached = AeStep(*ctx).Run(nBri, info);
  }
  // Reported after the step: the trace sees the values it left.
  TraceStage(*ctx, "PL_AutoExposure", PL_TRACE_WHOLE_FRAME, frame);
  return reached;
}

}  // namespace

// True tells the caller that a one-shot search finished on this frame. A null context or frame
// gives false and is not traced.
bool PL_AutoExposure(PlContext* ctx, const uint8_t* frame, const PlRect* roi,
                     const PlFrameInfo* info) {
  return AutoExposureStep(ctx, frame, roi, info);
}

// Shares the search with the 8-bit overload; only the sample type used for measuring differs.
bool PL_AutoExposure(PlContext16* ctx, const uint16_t* frame, const PlRect* roi,
                     const PlFrameInfo* info) {
  return AutoExposureStep(ctx, frame, roi, info);
}
