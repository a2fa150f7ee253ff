// A table's row updates: deletions, insertions and reloads, checked against the data source and
// applied to the shown cells, the selection and the kept first responder.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

namespace plat::ui {

namespace {
int clampedCount(int n) { return n < 0 ? 0 : n; }
}  // namespace

bool TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    auto keep = self();
    ++batchDepth_;
    if (updates) updates();
    --batchDepth_;
    bool ok = true;
    if (batchDepth_ == 0) ok = applyUpdate(std::exchange(pending_, {}));
    if (completion) rt::MainQueue::shared().async([completion = std::move(completion), ok] { completion(ok); });
    return ok;
}

bool TableView::deleteRows(const std::vector<IndexPath>& indexPaths, RowAnimation) {
    pending_.deletes.insert(pending_.deletes.end(), indexPaths.begin(), indexPaths.end());
    return batchDepth_ > 0 || applyUpdate(std::exchange(pending_, {}));
}

bool TableView::insertRows(const std::vector<IndexPath>& indexPaths, RowAnimation) {
    pending_.inserts.insert(pending_.inserts.end(), indexPaths.begin(), indexPaths.end());
    return batchDepth_ > 0 || applyUpdate(std::exchange(pending_, {}));
}

bool TableView::reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation) {
    pending_.reloads.insert(pending_.reloads.end(), indexPaths.begin(), indexPaths.end());
    return batchDepth_ > 0 || applyUpdate(std::exchange(pending_, {}));
}

bool TableView::applyUpdate(const Update& u) {
    auto keep = self();
    if (countsStale_) {
        // Nothing was shown yet: there is nothing to check against.
        readCounts();
        return true;
    }
    closeContextMenu();
    auto ds = dataSource();
    std::string error;
    int sectionCount = int(sections_.size());
    std::set<IndexPath> deletes(u.deletes.begin(), u.deletes.end()), inserts(u.inserts.begin(), u.inserts.end());
    std::set<IndexPath> reloads(u.reloads.begin(), u.reloads.end());
    for (auto* set : {&deletes, &reloads})
        for (auto& ip : *set)
            if (error.empty() && !isValid(ip))
                error =
                    fmt::format("row {} to {} does not exist", ip.description(), set == &deletes ? "delete" : "reload");
    int newSections = ds ? clampedCount(ds->numberOfSections(*this)) : 0;
    if (error.empty() && newSections != sectionCount)
        error = fmt::format("the data source has {} sections after the update; it had {}", newSections, sectionCount);
    std::vector<int> newRows(std::size_t(sectionCount), 0);
    for (int s = 0; error.empty() && s < sectionCount; ++s) {
        int removed = 0, added = 0;
        for (auto& ip : deletes) removed += ip.section == s;
        for (auto& ip : inserts) added += ip.section == s;
        int before = sections_[std::size_t(s)].rows;
        int now = clampedCount(ds->numberOfRows(*this, s));
        newRows[std::size_t(s)] = now;
        if (now != before - removed + added)
            error = fmt::format("section {} has {} rows after the update; it had {}, {} deleted and {} inserted", s,
                                now, before, removed, added);
    }
    for (auto& ip : inserts)
        if (error.empty() &&
            (ip.section < 0 || ip.section >= sectionCount || ip.row < 0 || ip.row >= newRows[std::size_t(ip.section)]))
            error = fmt::format("row {} to insert does not exist after the update", ip.description());
    if (!error.empty()) {
        lastUpdateError_ = "invalid table update: " + error;
        APPLOG_ERROR("ui: {}; the table reloads in full", *lastUpdateError_);
        reloadData();
        return false;
    }
    lastUpdateError_.reset();

    // Old row -> new row, section by section: survivors keep their order around the inserted rows.
    std::vector<std::vector<int>> mapping(static_cast<std::size_t>(sectionCount));
    for (int s = 0; s < sectionCount; ++s) {
        int before = sections_[std::size_t(s)].rows;
        auto& m = mapping[std::size_t(s)];
        m.assign(std::size_t(before), -1);
        int next = 0;
        for (int r = 0; r < before; ++r) {
            if (deletes.count({s, r})) continue;
            while (inserts.count({s, next})) ++next;
            m[std::size_t(r)] = next++;
        }
    }
    // Reloaded rows give up their cells; they are asked for again below, from the top, and the pool
    // hands out its last cell first: given back last row first, each row gets its own cell again, so
    // its views keep their place (a tap made on them just before reaches its row).
    for (auto ipIt = reloads.rbegin(); ipIt != reloads.rend(); ++ipIt)
        if (auto it = visible_.find(*ipIt); it != visible_.end()) {
            auto cell = it->second;
            visible_.erase(it);
            enqueue(cell, *ipIt, true);
        }
    remap([&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (ip.section < 0 || ip.section >= sectionCount) return std::nullopt;
        const auto& m = mapping[std::size_t(ip.section)];
        if (ip.row < 0 || ip.row >= int(m.size()) || m[std::size_t(ip.row)] < 0) return std::nullopt;
        return IndexPath{ip.section, m[std::size_t(ip.row)]};
    });
    for (int s = 0; s < sectionCount; ++s) sections_[std::size_t(s)].rows = newRows[std::size_t(s)];
    // Rows moved and reloaded rows show other content: they are measured again. Until then they keep
    // their last heights (at their new places), so the rows above the view do not fall back to the
    // estimate and move the rows in view.
    if (deletes.empty() && inserts.empty()) {
        remeasure_.insert(reloads.begin(), reloads.end());
    } else {
        std::map<IndexPath, double> carried;
        for (const auto& [ip, h] : measuredHeights_) {
            if (ip.section < 0 || ip.section >= sectionCount) continue;
            const auto& m = mapping[std::size_t(ip.section)];
            if (ip.row >= 0 && ip.row < int(m.size()) && m[std::size_t(ip.row)] >= 0)
                carried[{ip.section, m[std::size_t(ip.row)]}] = h;
        }
        measuredHeights_ = std::move(carried);
        remeasure_.clear();
        for (const auto& [ip, h] : measuredHeights_) remeasure_.insert(ip);
    }
    computeGeometry();
    updateVisible();
    return true;
}

void TableView::remap(const std::function<std::optional<IndexPath>(const IndexPath&)>& map) {
    std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> leaving;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [ip, cell] : visible_) {
        if (auto to = map(ip))
            moved[*to] = cell;
        else
            leaving.emplace_back(ip, cell);
    }
    visible_ = std::move(moved);
    std::set<IndexPath> selected;
    for (auto& ip : selected_)
        if (auto to = map(ip)) selected.insert(*to);
    selected_ = std::move(selected);
    if (kept_) {
        if (auto to = map(kept_->indexPath)) {
            kept_->indexPath = *to;
        } else {
            leaving.emplace_back(kept_->indexPath, kept_->cell);
            kept_.reset();
        }
    }
    // Removal from the table ends a first responder inside a deleted row.
    for (auto& [ip, cell] : leaving) enqueue(cell, ip, true);
}

}  // namespace plat::ui
