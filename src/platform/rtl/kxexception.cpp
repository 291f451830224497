#include "kxexception.h"
