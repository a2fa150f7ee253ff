// Saves in a loop until it is killed: each save inserts one item numbered n, links it to the one
// list and sets the list's count to n, all in one transaction. After each save it prints n.
//
// With --full-disk it saves the list's count 1, then, on a disk that refuses every write, the count
// 2 and prints "kept". Given "room" on its input it lets writes through again and does nothing more
// itself; once the stack wrote the kept change by itself it prints "written" and waits to be killed.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/runtime/main_queue.h"
#include "support/platform/store/full_disk.h"
#include "support/platform/store/test_model.h"

using namespace storetest;

namespace {

int keepOnAFullDisk(const char* file) {
    testing_support::FullDisk disk;
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    auto stack = Stack::open(file, makeModel());
    if (!stack->isOpen()) {
        std::fprintf(stderr, "%s\n", stack->openError().c_str());
        return 1;
    }
    ContextPtr ctx = stack->defaultContext();
    ObjectPtr list = ctx->insertObject("List");
    list->setValueForKey("count", std::int64_t{1});
    if (!ctx->saveToPersistentStoreAndWait()) return 1;
    disk.setFull(true);
    list->setValueForKey("count", std::int64_t{2});
    if (ctx->saveToPersistentStoreAndWait()) return 1;
    std::printf("kept\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line) || line != "room") return 1;
    disk.setFull(false);
    auto watching = stack->roomRetry().observe([](bool waiting) {
        if (waiting) return;
        std::printf("written\n");
        std::fflush(stdout);
    });
    queue.run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[2]) == "--full-disk") return keepOnAFullDisk(argv[1]);
    if (argc != 2) return 2;
    auto stack = Stack::open(argv[1], makeModel());
    if (!stack->isOpen()) {
        std::fprintf(stderr, "%s\n", stack->openError().c_str());
        return 1;
    }
    ContextPtr ctx = stack->defaultContext();
    auto lists = ctx->fetch(FetchRequest("List"));
    ObjectPtr list = lists.empty() ? ctx->insertObject("List") : lists[0];
    Value count = list->valueForKey("count");
    std::int64_t n = count.integer() ? *count.integer() : 0;
    while (true) {
        ++n;
        ObjectPtr item = ctx->insertObject("Item");
        item->setValueForKey("intID", n);
        item->setValueForKey("name", "item " + std::to_string(n) + std::string(200, 'x'));
        list->addObjectForKey("items", item);
        list->setValueForKey("count", n);
        std::string error;
        if (!ctx->saveToPersistentStoreAndWait(&error)) {
            std::fprintf(stderr, "save failed: %s\n", error.c_str());
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
