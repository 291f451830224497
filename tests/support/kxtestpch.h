// The tests' precompiled header: Qt Test, which every test includes, and the
// whole of Qt Core that its module header brings; and the registration that
// puts a test file's main into its folder's test program.
#pragma once
#ifdef __cplusplus
#include <QtTest>
#include "support/testprogram.h"
#endif
