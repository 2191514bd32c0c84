// Writes batches of 200 seen items into a store, one transaction each, and
// prints "committed N" after each commit, until it is killed. The store test
// kills it with SIGKILL at some moment and then opens the store.
//   desk_store_writer PATH [PAUSE_MS]
// PAUSE_MS: a pause between batches, as a real writer has (the checker goes
// back to the network between checks); without it the batches follow each
// other at once.
#include "desk/core/Store.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    using namespace vendrix::desk;
    TStore store(QString::fromLocal8Bit(argv[1]));
    const unsigned long pauseMs = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    TSavedSearch s;
    s.Name = "writer";
    const std::int64_t id = store.AddSavedSearch(s, 1);
    std::printf("search %lld\n", static_cast<long long>(id));
    std::fflush(stdout);
    for (int batch = 0;; ++batch) {
        TStore::TCheckOutcome o;
        o.SearchId = id;
        o.Time = 100 + batch;
        o.Ok = true;
        for (int i = 0; i < 200; ++i) {
            TFoundItem item;
            item.Iid = std::to_string(1000000 + batch * 1000 + i);
            item.PriceCents = 100 + i;
            o.Found.push_back(item);
        }
        store.ApplyCheck(o);
        std::printf("committed %d\n", batch);
        std::fflush(stdout);
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
    }
}
