// A journal list reply of many items through the client's loader into the
// grid's model (parse, envelope, JsonItemsToDataset, model reset), beside a
// bare JSON parse of the same text.
// Usage: bench_journal_items [items] [runs]

#include "ledgerlist.h"
#include "u_jzb.h"

#include "datagrid.h"
#include "dataset.h"
#include "xhttp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string replyText(int items)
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
    return root.dump();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 15;

    const std::string text = replyText(items);
    const QString qtext = QString::fromStdString(text);

    // The list page's record and grid.
    const vemo::ledger::LedgerListConfig config = JournalListConfig();
    vemo::MemDataset ds;
    for (const auto &[name, type] : config.fields)
        ds.addField(name, type).key = name == QLatin1String("id");
    ds.open();
    vemo::DataGrid grid;
    grid.setColumns(config.columns);
    grid.setDataset(&ds);

    std::vector<double> bare, loaded;
    size_t sink = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        {
            t.start();
            const auto j = nlohmann::ordered_json::parse(text);
            sink += j["data"]["items"].size();
            bare.push_back(t.nsecsElapsed() / 1e6);
        }

        t.restart();
        const vemo::ledger::ListReply reply = vemo::ledger::ReadListReply(qtext);
        if (getenv("BENCH_SPLIT"))
            std::printf("parse part %.2f ms\n", t.nsecsElapsed() / 1e6);
        vemo::JsonItemsToDataset(ds, reply.items);
        sink += size_t(grid.view()->model()->rowCount());
        loaded.push_back(t.nsecsElapsed() / 1e6);
    }
    const double b = median(bare), l = median(loaded);
    std::printf("items %d, reply %zu bytes, %d runs (median)\n", items, text.size(), runs);
    std::printf("bare JSON parse:                 %8.2f ms\n", b);
    std::printf("reply into the grid's model:     %8.2f ms\n", l);
    std::printf("ratio: %.2fx (goal at most 1.5x)   [%zu]\n", l / b, sink);
    return 0;
}
