#include "Services/Core/EnumCoding.h"
#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

using namespace veltor;

namespace {
enum class Fruit { apple, blueBerry };
} // namespace

template <> struct veltor::EnumCases<Fruit> {
    static constexpr std::array values{
        std::pair{Fruit::apple, std::string_view("apple")},
        std::pair{Fruit::blueBerry, std::string_view("blueBerry")},
    };
};

TEST(EnumCoding, RoundTripsEveryCase)
{
    for (Fruit fruit : allCases<Fruit>())
        EXPECT_EQ(fromRaw<Fruit>(toRaw(fruit)), fruit);
    EXPECT_EQ(toRaw(Fruit::blueBerry), QStringLiteral("blueBerry"));
    EXPECT_EQ(toRaw(Language::english), QStringLiteral("en"));
}

TEST(EnumCoding, UnknownRawValuesAreRefusedExactly)
{
    EXPECT_EQ(fromRaw<Fruit>(QStringLiteral("Apple")), std::nullopt);
    EXPECT_EQ(fromRaw<Fruit>(QStringLiteral("apple ")), std::nullopt);
    EXPECT_EQ(fromRaw<Fruit>(QString()), std::nullopt);
    EXPECT_EQ(fromRaw<Fruit>(QLatin1StringView("apple")), Fruit::apple);
}
