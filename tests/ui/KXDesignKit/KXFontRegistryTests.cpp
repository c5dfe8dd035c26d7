#include "KXDesignKit/KXFontRegistry.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

using veltor::kx::KXFontRegistry;

TEST(KXFontRegistry, RegistersPlexMonoFaces)
{
    const QStringList families = KXFontRegistry::registerFonts();
    EXPECT_TRUE(families.contains(QString::fromLatin1(KXFontRegistry::monoFamily)))
        << families.join(u',').toStdString();
    EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(KXFontRegistry::monoFamily)));
    // Both weights come from the kit, not from a substitute face.
    const QStringList styles = QFontDatabase::styles(QString::fromLatin1(KXFontRegistry::monoFamily));
    EXPECT_TRUE(styles.contains(QStringLiteral("Regular"))) << styles.join(u',').toStdString();
    EXPECT_TRUE(styles.contains(QStringLiteral("Medium"))) << styles.join(u',').toStdString();
    QFont font(QString::fromLatin1(KXFontRegistry::monoFamily));
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(KXFontRegistry::monoFamily));
    // A second registration is a no-op that answers the same.
    EXPECT_EQ(KXFontRegistry::registerFonts(), families);
}
