// Saves one new item at a time into the store named on the command line, with the change journal
// installed, and prints the number of each save once it is committed. The test kills it at some
// point after a save.
#include <cstdio>
#include <string>

#include "platform/services/sync/journal.h"
#include "platform/store/store.h"
#include "support/platform/store/test_model.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto model = storetest::makeModel(1, "Test", true);
    auto stack = plat::store::Stack::open(argv[1], model);
    if (!stack->isOpen()) return 3;
    std::string error;
    auto journal = plat::sync::Journal::install(stack, model, &error);
    if (!journal) return 4;
    auto ctx = stack->rootSavingContext();
    for (long n = 1;; ++n) {
        bool ok = false;
        ctx->performAndWait([&] {
            auto item = ctx->insertObject("Item");
            item->setValueForKey("uuid", "crash-" + std::to_string(n));
            item->setValueForKey("intID", n);
            ok = ctx->save(&error);
        });
        if (!ok) return 5;
        std::printf("%ld\n", n);
        std::fflush(stdout);
    }
}
