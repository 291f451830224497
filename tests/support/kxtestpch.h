// Precompiled header of the test programs, built once with the support
// library and reused by every test: the libraries' header and QtTest, which
// every test includes. Included without a path, like the libraries' one, so
// that it reads the same in every clone.
#pragma once
#include "../../cmake/kxpch.h"
#ifdef __cplusplus
#include <QtTest/QtTest>
#endif
