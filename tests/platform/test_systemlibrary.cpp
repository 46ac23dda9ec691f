/*
 * Checks SystemLibrary on an absent shared object and on libc: resolve must fail, leave the
 * pointer null and name the library or symbol in error(), and succeed for strlen with error()
 * empty.
 */
#include "systemlibrary.h"

#include <gtest/gtest.h>

using vemo::SystemLibrary;

TEST(SystemLibrary, MissingLibraryOrFunctionFailsWithItsName)
{
    SystemLibrary absent("libvemo-absent.so.0");
    int (*entry)() = nullptr;
    EXPECT_FALSE(absent.resolve("anything", entry));
    EXPECT_EQ(entry, nullptr);
    EXPECT_TRUE(absent.error().contains(QStringLiteral("libvemo-absent.so.0"))) << absent.error().toStdString();

    SystemLibrary libc("libc.so.6");
    EXPECT_TRUE(libc.error().isEmpty());
    size_t (*length)(const char *) = nullptr;
    ASSERT_TRUE(libc.resolve("strlen", length));
    EXPECT_EQ(length("vemo"), 4u);
    EXPECT_TRUE(libc.error().isEmpty());
    void (*none)() = nullptr;
    EXPECT_FALSE(libc.resolve("vemo_no_such_function", none));
    EXPECT_TRUE(libc.error().contains(QStringLiteral("vemo_no_such_function")));
}
