#pragma once
// Cell classes by name: a class is a name with a factory, so tables can register a class for a reuse
// identifier and screens can name the class of a row as text. The registry falls back to one class
// for names it does not know.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/table_view_cell.h"

namespace plat::ui {

using CellFactory = std::function<std::shared_ptr<TableViewCell>(CellStyle, const std::string& reuseIdentifier)>;

class CellClass {
public:
    CellClass() = default;
    CellClass(std::string name, CellFactory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

    // The class T (constructible from a style and a reuse identifier) under `name`; made with make<T>().
    template <class T>
    static CellClass of(std::string name) {
        return CellClass(std::move(name), [](CellStyle style, const std::string& id) -> std::shared_ptr<TableViewCell> {
            return make<T>(style, id);
        });
    }

    const std::string& name() const { return name_; }
    bool isValid() const { return static_cast<bool>(factory_); }
    // A new cell of the class (a plain cell for an invalid class).
    std::shared_ptr<TableViewCell> create(CellStyle style, const std::string& reuseIdentifier) const;

private:
    std::string name_;
    CellFactory factory_;
};

// Main thread only.
class CellRegistry {
public:
    static CellRegistry& shared();

    // Replaces a class of the same name.
    void registerClass(const CellClass& cellClass);
    template <class T>
    void registerClass(std::string name) {
        registerClass(CellClass::of<T>(std::move(name)));
    }
    bool contains(const std::string& name) const { return classes_.count(name) != 0; }
    std::optional<CellClass> find(const std::string& name) const;
    // The class of that name, else the fallback.
    CellClass classNamed(const std::string& name) const;
    std::shared_ptr<TableViewCell> create(const std::string& name, CellStyle style,
                                          const std::string& reuseIdentifier) const;

    // The plain cell until set.
    const CellClass& fallback() const { return fallback_; }
    void setFallback(const CellClass& cellClass);

private:
    CellRegistry();
    std::map<std::string, CellClass> classes_;
    CellClass fallback_;
};

}  // namespace plat::ui
