/*
 * Tests `JsonItemsToDataset`, which replaces a `MemDataset`'s rows with one row per element of a
 * JSON array and converts each member to its field's type. A table of single-element cases covers
 * the conversions: missing members get a default per type, while explicit nulls leave the field
 * empty. Further tests cover duplicate member names, calculated fields that are never loaded,
 * resets and the current row, key fields that refuse rows without a real id, and non-array input.
 * The last tests check the text formatting of `MemDataset` and the titles and texts shown by
 * `DatasetModel`. `defineFields` builds the shared field layout; its `withKey` argument decides
 * whether rows must carry a genuine `jid`.
 */
#include "dataset.h"

#include <QDate>
#include <QSignalSpy>

#include <gtest/gtest.h>

using vemo::FieldType;
using vemo::JsonItemsToDataset;
using vemo::MemDataset;
using Json = nlohmann::ordered_json;

namespace {

// A journal-like dataset: text id, numbers, date, flag, text, attachment
// JSON and a calculated field.
void defineFields(MemDataset &ds, bool withKey)
{
    // With `key` set, an element that has no usable `jid` is refused instead of loaded, as the
    // test on genuine ids shows for an integer key.
    ds.addField("jid", FieldType::String, "编号").key = withKey;
    ds.addField("jmoney", FieldType::Float, "金额");
    ds.addField("jnum", FieldType::Integer, "数量");
    ds.addField("jprice", FieldType::Currency, "单价");
    ds.addField("jdate", FieldType::Date, "日期");
    ds.addField("jok", FieldType::Boolean, "标记");
    ds.addField("jnote", FieldType::String, "备注");
    ds.addField("jpicjson", FieldType::String, "附件");
    // The calculated field is worked out from the row on each read, as twice `jmoney`; for example
    // 3 gives 6.
    ds.addCalcField("calc", FieldType::Float, "合计", [](const MemDataset &d, int row) {
        return d.value(row, "jmoney").toDouble() * 2;
    });
}

struct Case {
    const char *name;
    const char *element; // one element of the array
    const char *field;
    // Otherwise the loaded value must match both in type and in value.
    QVariant expected;   // null QVariant: the field is empty
};

// The date the cases treat as day 0, given to date fields that are missing or cannot be read.
const QDate zeroDate(1899, 12, 30);

// Missing and null differ: a missing member gets its type's default ("0" for text), while a null
// member leaves the field empty. Member names must match exactly, so "JMoney" and "jmoney " count
// as missing. Text holding a number is converted, other kinds give 0, and 2.5 rounds to the even
// 2.
const Case cases[] = {
    {"number", R"({"jid":"a","jmoney":12.5})", "jmoney", 12.5},
    {"missing float is 0", R"({"jid":"a"})", "jmoney", 0.0},
    {"missing text is \"0\"", R"({"jid":"a"})", "jnote", QStringLiteral("0")},
    {"missing integer is 0", R"({"jid":"a"})", "jnum", qint64(0)},
    {"missing date is day 0", R"({"jid":"a"})", "jdate", zeroDate},
    {"missing flag is false", R"({"jid":"a"})", "jok", false},
    {"null leaves text empty", R"({"jid":"a","jnote":null})", "jnote", QVariant()},
    {"null leaves number empty", R"({"jid":"a","jmoney":null})", "jmoney", QVariant()},
    {"member differing in case", R"({"jid":"a","JMoney":5,"jmoney ":6})", "jmoney", 0.0},
    {"text to float", R"({"jid":"a","jmoney":"12.5"})", "jmoney", 12.5},
    {"text to integer", R"({"jid":"a","jnum":" 17 "})", "jnum", qint64(17)},
    {"letters to integer", R"({"jid":"a","jnum":"abc"})", "jnum", qint64(0)},
    {"array to float", R"({"jid":"a","jmoney":[1]})", "jmoney", 0.0},
    {"object to integer", R"({"jid":"a","jnum":{"x":1}})", "jnum", qint64(0)},
    {"fraction to integer, halves to even", R"({"jid":"a","jnum":2.5})", "jnum", qint64(2)},
    {"number to text", R"({"jid":"a","jnote":12.5})", "jnote", QStringLiteral("12.5")},
    {"flag to text", R"({"jid":"a","jnote":true})", "jnote", QStringLiteral("true")},
    {"date text", R"({"jid":"a","jdate":"2025-03-14"})", "jdate", QDate(2025, 3, 14)},
    {"date with time", R"({"jid":"a","jdate":"2025-03-14 09:30:15"})", "jdate", QDate(2025, 3, 14)},
    {"bad date", R"({"jid":"a","jdate":"14.03.2025x"})", "jdate", zeroDate},
    {"number to date", R"({"jid":"a","jdate":5})", "jdate", zeroDate},
    {"flag", R"({"jid":"a","jok":true})", "jok", true},
    {"number to flag", R"({"jid":"a","jok":0})", "jok", false},
    {"letters to flag", R"({"jid":"a","jok":"maybe"})", "jok", false},
    {"chinese text", R"({"jid":"a","jnote":"餐费 午饭"})", "jnote", QStringLiteral("餐费 午饭")},
    {"nested array kept as its JSON", R"({"jid":"a","jpicjson":[{"picname":"p/1.jpg","picindex":0}]})",
     "jpicjson", QStringLiteral(R"([{"picname":"p/1.jpg","picindex":0}])")},
};

} // namespace

TEST(JsonItemsToDataset, FieldValues)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemDataset ds;
        defineFields(ds, true);
        const Json items = Json::array({Json::parse(c.element)});
        // The table uses a keyed layout, and every element carries a `jid`, so no case is refused
        // and the call reports success.
        EXPECT_TRUE(JsonItemsToDataset(ds, items));
        ASSERT_EQ(ds.recordCount(), 1);
        const QVariant got = ds.value(0, QString::fromLatin1(c.field));
        if (c.expected.isNull()) {
            EXPECT_TRUE(got.isNull()) << got.toString().toStdString();
        } else {
            // Comparing type ids as well keeps a double 0.0 from passing where an integer 0 is
            // expected, and the reverse.
            EXPECT_EQ(got.typeId(), c.expected.typeId());
            EXPECT_EQ(got, c.expected) << got.toString().toStdString();
        }
    }
}

TEST(JsonItemsToDataset, ANameHeldTwiceTakesItsFirstValue)
{
    // The element's own member list: the parser keeps one member per name.
    auto element = [](std::initializer_list<std::pair<const char *, Json>> members) {
        Json el = Json::object();
        for (const auto &[name, value] : members)
            el.get_ref<Json::object_t &>().push_back({name, value});
        return el;
    };
    const struct {
        const char *name;
        Json el;
        const char *field;
        QVariant expected;
    } cases[] = {
        {"at the field's place", element({{"jid", "a"}, {"jmoney", 3}, {"jmoney", 9}}), "jmoney", 3.0},
        {"before the others", element({{"jmoney", 9}, {"jid", "a"}, {"jmoney", 3}}), "jmoney", 9.0},
        {"the key field", element({{"jid", "a"}, {"jid", "b"}}), "jid", QStringLiteral("a")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemDataset ds;
        defineFields(ds, true);
        JsonItemsToDataset(ds, Json::array({c.el}));
        ASSERT_EQ(ds.recordCount(), 1);
        EXPECT_EQ(ds.value(0, QString::fromLatin1(c.field)), c.expected);
    }
}

TEST(JsonItemsToDataset, CalculatedFieldIsNeverLoaded)
{
    MemDataset ds;
    defineFields(ds, true);
    // The `calc` member in the JSON is ignored, and the value comes from the formula: 3 × 2 = 6.
    JsonItemsToDataset(ds, Json::parse(R"([{"jid":"a","jmoney":3,"calc":99}])"));
    EXPECT_EQ(ds.value(0, "calc").toDouble(), 6.0);
    // Writing to the calculated field is ignored too, so the read still gives 6.
    ds.setValue(0, ds.fieldIndex("calc"), 50); // not stored either
    EXPECT_EQ(ds.value(0, "calc").toDouble(), 6.0);
}

TEST(JsonItemsToDataset, EmptyArrayLeavesActiveEmptyDatasetOnNoRecord)
{
    MemDataset ds;
    defineFields(ds, true);
    JsonItemsToDataset(ds, Json::parse(R"([{"jid":"a"},{"jid":"b"}])"));
    // The current row is moved off 0 first, so the reset below is visible.
    ds.setCurrentRow(1);
    JsonItemsToDataset(ds, Json::array());
    EXPECT_TRUE(ds.active());
    EXPECT_EQ(ds.recordCount(), 0);
    // With no rows the current row is -1, yet the dataset stays active.
    EXPECT_EQ(ds.currentRow(), -1);
}

TEST(JsonItemsToDataset, ReplacesRowsAndStartsOnTheFirst)
{
    MemDataset ds;
    defineFields(ds, true);
    JsonItemsToDataset(ds, Json::parse(R"([{"jid":"a"},{"jid":"b"},{"jid":"c"}])"));
    ds.setCurrentRow(2);
    // The spy is attached after the first load, so it counts only the reload.
    QSignalSpy resets(&ds, &MemDataset::reset);
    JsonItemsToDataset(ds, Json::parse(R"([{"jid":"x"},{"jid":"y"}])"));
    EXPECT_EQ(resets.count(), 1); // views refresh once, after the load
    ASSERT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_EQ(ds.value(1, "jid").toString(), "y");
}

TEST(JsonItemsToDataset, NonObjectElementsWithoutKeyGiveZeroRows)
{
    MemDataset ds;
    // Without a key nothing is refused: each of the five elements becomes a row, and the four
    // non-objects get default values only.
    defineFields(ds, false);
    JsonItemsToDataset(ds, Json::parse(R"([1, "x", null, [2], {"jid":"a","jmoney":4}])"));
    ASSERT_EQ(ds.recordCount(), 5);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(ds.value(r, "jid").toString(), "0");
        EXPECT_EQ(ds.value(r, "jmoney").toDouble(), 0.0);
    }
    EXPECT_EQ(ds.value(4, "jmoney").toDouble(), 4.0);
}

TEST(JsonItemsToDataset, RowsWithoutAGenuineIdAreRefused)
{
    MemDataset ds;
    ds.addField("sid", FieldType::Integer).key = true;
    ds.addField("sname", FieldType::String);
    // -1 shows whether the function wrote the count at all.
    int refused = -1;
    JsonItemsToDataset(ds,
                       Json::parse(R"([{"sid":7,"sname":"a"},
                                       {"sname":"missing id"},
                                       {"sid":null,"sname":"null id"},
                                       {"sid":"abc","sname":"bad id"},
                                       {"sid":{"x":1}},
                                       "not an object",
                                       {"sid":"12","sname":"b"},
                                       {"sid":0,"sname":"real zero"}])"),
                       &refused);
    // Refused are the missing, null, "abc" and object ids and the bare string: five. Kept are 7,
    // "12" converted to an integer, and an explicit 0.
    EXPECT_EQ(refused, 5);
    ASSERT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.value(0, "sid").toLongLong(), 7);
    EXPECT_EQ(ds.value(1, "sid").toLongLong(), 12);
    EXPECT_EQ(ds.value(2, "sname").toString(), "real zero"); // a zero the service sent stays
}

TEST(JsonItemsToDataset, LongAttachmentJsonKeptWhole)
{
    Json pics = Json::array();
    for (int i = 0; i < 2000; ++i)
        pics.push_back({{"picname", "u/2025/03/图片" + std::to_string(i) + ".jpg"}, {"pictitle", "票据"}, {"picindex", i % 4}});
    const std::string text = pics.dump();
    ASSERT_GT(text.size(), 100000u);
    MemDataset ds;
    defineFields(ds, true);
    JsonItemsToDataset(ds, Json::array({{{"jid", "a"}, {"jpicjson", text}}}));
    EXPECT_EQ(ds.value(0, "jpicjson").toString().toStdString(), text);
    EXPECT_EQ(ds.displayText(0, ds.fieldIndex("jpicjson")).toStdString(), text);
}

TEST(JsonItemsToDataset, NonArrayLeavesTheDatasetEmpty)
{
    MemDataset ds;
    defineFields(ds, true);
    JsonItemsToDataset(ds, Json::parse(R"([{"jid":"a"}])"));
    // An object rather than an array still clears the row loaded before, and the dataset stays
    // active with no rows.
    JsonItemsToDataset(ds, Json::parse(R"({"jid":"a"})"));
    EXPECT_TRUE(ds.active());
    EXPECT_EQ(ds.recordCount(), 0);
}

TEST(MemDataset, DisplayTextByType)
{
    MemDataset ds;
    defineFields(ds, false);
    JsonItemsToDataset(ds, Json::parse(
                               R"([{"jid":"a","jmoney":0.1,"jnum":-3,"jprice":2,"jdate":"2025-03-14","jok":true}])"));
    auto text = [&](const char *f) { return ds.displayText(0, ds.fieldIndex(f)); };
    // Float shows its shortest form, while Currency always shows two decimals, so 2 appears as
    // "2.00"; the calculated field shows 0.1 × 2 as "0.2".
    EXPECT_EQ(text("jmoney"), "0.1");
    EXPECT_EQ(text("jnum"), "-3");
    EXPECT_EQ(text("jprice"), "2.00");
    EXPECT_EQ(text("jdate"), "2025-03-14");
    EXPECT_EQ(text("calc"), "0.2");
}

// Dates read as "yyyy-MM-dd" whatever their year.
TEST(MemDataset, DateTextAtTheEdgesOfTheYears)
{
    const struct {
        QDate date;
        const char *text;
    } cases[] = {
        {QDate(2025, 3, 4), "2025-03-04"}, {QDate(1000, 1, 1), "1000-01-01"}, {QDate(9999, 12, 31), "9999-12-31"},
        {QDate(999, 12, 31), "0999-12-31"}, {QDate(10000, 1, 1), "10000-01-01"}, {QDate(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemDataset::formatValue(c.date, FieldType::Date), QString::fromLatin1(c.text)) << c.text;
}

TEST(DatasetModel, ShowsTitlesAndTexts)
{
    MemDataset ds;
    defineFields(ds, false);
    ds.addField("untitled", FieldType::String);
    // The model is created before the load and still sees both rows, so it follows the dataset's
    // reset.
    vemo::DatasetModel model(&ds);
    JsonItemsToDataset(ds, Json::parse(R"([{"jid":"a","jmoney":1.5},{"jid":"b"}])"));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), ds.fieldCount());
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "金额");
    // A field added without a title falls back to its field name as the header.
    EXPECT_EQ(model.headerData(ds.fieldIndex("untitled"), Qt::Horizontal).toString(), "untitled");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "1.5");
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "b");
}
