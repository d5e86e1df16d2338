#include "pipeline/PlParams.h"
