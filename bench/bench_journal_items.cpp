// A journal list reply of many items from its bytes into the grid's model,
// as the client takes it: the worker's decode and parse (PrepareReply), the
// list page's read (ReadListReply, JsonItemsToDataset) and the model reset,
// beside one parse of the same bytes with the same JSON library. The two
// run alternately.
// Goal: the median ratio at most 1.3x.
// Usage: bench_journal_items [--short] [items] [pairs]

#include "benchkit.h"
#include "ledgerlist.h"
#include "u_jzb.h"

#include "datagrid.h"
#include "dataset.h"
#include "xhttp.h"

#include <QApplication>
#include <QTableView>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

QByteArray replyBytes(int items)
{
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    const char *kinds[] = {"工资收入", "餐饮费用", "交通出行", "办公用品", "房租水电"};
    for (int i = 0; i < items; ++i) {
        nlohmann::ordered_json o;
        o["id"] = i + 1;
        o["jid"] = "2503140930" + std::to_string(100000 + i);
        o["jleixing"] = kinds[i % 5];
        o["jmark"] = "标签" + std::to_string(i % 7);
        o["jcom"] = "某某公司" + std::to_string(i % 31);
        o["jmoney"] = (i % 2 ? -1 : 1) * (i * 1.25 + 0.5);
        o["jother1"] = "";
        o["jother2"] = "备注" + std::to_string(i);
        o["jbank"] = "现金账户";
        o["fuser"] = "alice01";
        o["fname"] = "张三";
        o["jdate"] = "2025-03-" + std::to_string(10 + i % 18);
        o["jxiangmu"] = "项目" + std::to_string(i % 11);
        o["jpicjson"] = "[]";
        o["jfid"] = "";
        arr.push_back(std::move(o));
    }
    nlohmann::ordered_json root;
    root["ret"] = 200;
    root["msg"] = "";
    root["data"] = {{"code", 200}, {"msg", ""}, {"page", "1"}, {"total", "1"}, {"xsum", 12345.5}, {"items", arr}};
    return QByteArray::fromStdString(root.dump());
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int pairs = argc > 2 ? std::max(5, atoi(argv[2])) : (isShort ? 7 : 21);

    const QByteArray bytes = replyBytes(items);

    // The list page's record and grid.
    const vemo::ledger::LedgerListConfig config = JournalListConfig();
    vemo::MemDataset ds;
    for (const auto &[name, type] : config.fields)
        ds.addField(name, type).key = name == QLatin1String("id");
    ds.open();
    vemo::DataGrid grid;
    grid.setColumns(config.columns);
    grid.setDataset(&ds);

    std::printf("items %d, reply %lld bytes\n", items, static_cast<long long>(bytes.size()));
    Goals goals;
    size_t sink = 0;
    bool loadedAll = true;
    comparePairs(
        goals, "reply bytes into the grid / one parse", pairs, 1.3,
        [&] {
            return secondsOf([&] {
                PreparedReply prepared = PrepareReply(bytes);
                const ReplyInHand hand(prepared);
                const vemo::ledger::ListReply reply = vemo::ledger::ReadListReply(prepared.text);
                vemo::JsonItemsToDataset(ds, reply.items);
                loadedAll = loadedAll && reply.ok && grid.view()->model()->rowCount() == items;
            });
        },
        [&] {
            return secondsOf([&] {
                const auto j = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
                sink += j["data"]["items"].size();
            });
        });
    goals.require("every item reached the grid", loadedAll && sink > 0);
    return goals.exitCode();
}
