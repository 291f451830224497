// The tests' precompiled header: Qt Test, which every test includes, and the
// whole of Qt Core that its module header brings.
#pragma once
#ifdef __cplusplus
#include <QtTest>
#endif
