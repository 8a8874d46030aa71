// The control library loaded into a Qt program that knows nothing of the
// library's texts: from the load on, Qt's own dialogs speak Japanese as
// the library's do. A program of its own, linking none of the library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include <cstdlib>

namespace {

QString cancelText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

TEST(ControlToolkitLanguage, LoadingTheLibraryTranslatesTheToolkit)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "toolkit_language_check";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    void* library = dlopen(QVR_CONTROL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(cancelText(), QStringLiteral("キャンセル"));
}

}  // namespace
