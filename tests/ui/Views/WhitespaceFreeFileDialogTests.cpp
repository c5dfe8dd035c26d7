#include "Views/Shared/WhitespaceFreeFileDialog.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>

using namespace veltor;

TEST(WhitespaceFreeFileDialog, RefusesAPathWithBlanksAndStaysOpen)
{
    test::TestRoot root;
    const QString spaced = root.path() + QStringLiteral("/with space");
    const QString plain = root.path() + QStringLiteral("/plain");
    ASSERT_TRUE(QDir().mkpath(spaced));
    ASSERT_TRUE(QDir().mkpath(plain));

    WhitespaceFreeFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setDirectory(root.path());
    QSignalSpy refused(&dialog, &WhitespaceFreeFileDialog::choiceRefused);
    dialog.open();

    dialog.selectFile(spaced);
    dialog.accept();
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_NE(dialog.findChild<QMessageBox*>(), nullptr);

    dialog.selectFile(plain);
    dialog.accept();
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}
