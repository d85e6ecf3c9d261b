// The packed rows of a result set give back every kind of value exactly as it went in.
#include "data/client/RowStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ocnp::data {
namespace {

// One row holds every kind of value: empty, null, −(2^53+1), which a double cannot hold exactly, a
// raw currency, a date with milliseconds, both Booleans, the empty string, a string with an
// embedded NUL, a non-ASCII string, a 3 MiB string and a shared object.
TEST(RowStore, ValuesOfEveryKindComeBackAsTheyWent) {
    const std::string big(3 << 20, 'x'); // larger than a block
    auto object = std::make_shared<int>(7);
    const std::vector<Variant> cases = {
        Variant(),
        Variant::null(),
        Variant(-9007199254740993LL),
        Variant(0.1),
        Variant(Currency::fromRaw(-123456789)),
        Variant(DateTime::fromCivilOrThrow(2026, 12, 2, 23, 59, 58).withMillisecond(997)),
        Variant(true),
        Variant(false),
        Variant(""),
        Variant(std::string("con\0nulo", 8)),
        Variant("ñandú, O'Brien"),
        Variant(big),
        Variant::object(object),
    };
    RowStore store;
    // Sets the number of values in each row. Every append that follows supplies exactly that many.
    store.reset(cases.size());
    for (int round = 0; round < 3; ++round)
        store.append(cases);
    // The same values appended three times give three rows, and each one must compare equal by
    // both type and storage.
    ASSERT_EQ(store.size(), 3u);
    for (size_t r = 0; r < store.size(); ++r) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Variant got = store.value(r, i);
            EXPECT_EQ(got.type(), cases[i].type()) << "row " << r << " value " << i;
            EXPECT_TRUE(got.storage() == cases[i].storage()) << "row " << r << " value " << i;
        }
    }
    // The millisecond of the date is read back through toDate, not only through the storage
    // comparison.
    EXPECT_EQ(store.value(2, 5).toDate()->millisecond(), 997);
}

TEST(RowStore, ReplaceDeleteAndKeep) {
    RowStore store;
    store.reset(2);
    for (int i = 0; i < 5; ++i)
        store.append({Variant(i), Variant("fila " + std::to_string(i))});
    // The replacement is longer than the old value; the next check shows that the neighbouring row
    // is not overwritten.
    store.replace(1, {Variant(10), Variant("cambiada, y más larga que antes")});
    store.markDeleted(3);
    EXPECT_EQ(store.value(1, 0), Variant(10));
    EXPECT_EQ(store.value(1, 1), Variant("cambiada, y más larga que antes"));
    EXPECT_EQ(store.value(2, 1), Variant("fila 2")); // its neighbour untouched
    // Only row 0, whose first value is 0, is dropped. The survivors keep their order, and the
    // deleted mark moves with row 3, which is now at index 2.
    store.keepRowsWhere([](const std::vector<Variant>& row) { return row[0].toLong() != 0; });
    ASSERT_EQ(store.size(), 4u); // 10, 2, 3, 4
    EXPECT_EQ(store.values(0),
              (std::vector<Variant>{Variant(10), Variant("cambiada, y más larga que antes")}));
    EXPECT_EQ(store.value(1, 0), Variant(2));
    EXPECT_TRUE(store.deleted(2)); // row 3 keeps its mark
    EXPECT_FALSE(store.deleted(3));
}

} // namespace
} // namespace ocnp::data
