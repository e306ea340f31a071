#pragma once

// What the X and Wayland session fixtures do alike once their session is up:
// the QApplication on the platform the tests use, then the Qt Test class.

#include <QApplication>
#include <QTest>

template <typename TestClass> int run_test_class(int argc, char** argv, const char* platform)
{
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}
