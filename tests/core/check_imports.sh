#!/usr/bin/env bash
# The shipped module is a PE32 i386 DLL that imports only Windows system DLLs
# and exports exactly the names of its .def file.
set -euo pipefail
dll="$1"
def="$2"
dump="$(i686-w64-mingw32-objdump -p "$dll")"
grep -q 'file format pei-i386' <<<"$dump" || { echo "not PE32 i386"; exit 1; }
grep -q 'Characteristics.*' <<<"$dump"
allowed='^(kernel32|user32|gdi32|advapi32|shlwapi|ole32|oleaut32|setupapi|msvcrt|comctl32|comdlg32|shell32|uuid|ntdll|api-ms-win-[a-z0-9-]+|powrprof|winmm|quartz|version)\.dll$'
status=0
while read -r name; do
  lower="${name,,}"
  if ! [[ "$lower" =~ $allowed ]]; then echo "unexpected import: $name"; status=1; fi
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
expected="$(sed -n '/^EXPORTS/,$p' "$def" | sed '1d' | awk '{print $1}' | grep -v '^$' | sort || true)"
exported="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort || true)"
if [ "$expected" != "$exported" ]; then
  echo "exports differ from the .def file:"; diff <(echo "$expected") <(echo "$exported") || true
  status=1
fi
[ $status = 0 ] && echo "imports ok: $(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
exit $status
