#pragma once
// Everything a data-access object needs: contexts, fetch requests, predicates, objects, the stack.
#include "platform/store/context.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"
#include "platform/store/predicate.h"
#include "platform/store/stack.h"
#include "platform/store/value.h"
