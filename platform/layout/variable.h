#pragma once
// A quantity the constraint solver finds a value for: a frame edge, a width, a row height.
#include <cstdint>
#include <memory>
#include <string>

namespace plat::layout {

// Copies refer to the same variable; two variables made separately are different even when they share a name.
// The name only serves messages.
class Variable {
public:
    explicit Variable(std::string name = {});

    const std::string& name() const { return data_->name; }
    // Unique in the process, in the order variables were made.
    std::uint64_t id() const { return data_->id; }
    bool sameAs(const Variable& other) const { return data_ == other.data_; }
    // The name, or "v<id>" for an unnamed variable.
    std::string label() const;

private:
    struct Data {
        std::uint64_t id;
        std::string name;
    };
    std::shared_ptr<const Data> data_;
};

}  // namespace plat::layout
