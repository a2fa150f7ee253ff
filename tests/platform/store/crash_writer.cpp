// Saves in a loop until it is killed: each save inserts one item numbered n, links it to the one
// list and sets the list's count to n, all in one transaction. After each save it prints n.
#include <cstdio>
#include <string>

#include "support/platform/store/test_model.h"

using namespace storetest;

int main(int argc, char** argv) {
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
