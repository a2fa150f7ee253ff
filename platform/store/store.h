#pragma once
// Everything a data-access object needs: contexts, fetch requests, predicates, objects, the stack.
//
//   ContextPtr ctx = stack->defaultContext();                        // main thread
//   auto list = ctx->insert<List>();    // an entity class with kEntityName; none when the store is closed
//   list->setValueForKey("name", "Alpen");
//
//   FetchRequest r(List::kEntityName);
//   r.predicate = Key("shouldBeSaved") == 1 && Key("name").equalsIgnoringCaseAndDiacritics(text);
//   r.sortDescriptors = {SortDescriptor::by("sortOrder"), SortDescriptor::caseInsensitiveBy("name")};
//   std::string error;
//   auto lists = ctx->fetchAs<List>(r, &error);                      // empty + error on failure
//
//   ctx->deleteObject(list);                                         // delete rules apply at once
//   ctx->saveToPersistentStoreAndWait(&error);                       // or saveToPersistentStore(completion)
#include "platform/store/context.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"
#include "platform/store/predicate.h"
#include "platform/store/stack.h"
#include "platform/store/value.h"
