#include "bench/hit_log.h"

#include <algorithm>
#include <chrono>

namespace bench {

HitLog::HitLog(std::unordered_set<std::string> expected) : expected_(std::move(expected)) {}

void HitLog::Record(const std::string& path) {
    const auto now = Clock::now();
    activity_.fetch_add(1, std::memory_order_relaxed);
    lines_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lk(mutex_);
    ++linesPerPath_[path];
    if (!expected_.count(path)) {
        falseHits_.insert(path);
        return;
    }
    if (found_.emplace(path, now).second && found_.size() == expected_.size())
        changed_.notify_all();
}

void HitLog::MarkWriterDone() {
    std::lock_guard lk(mutex_);
    writerDone_ = true;
    writerEnd_ = Clock::now();
    changed_.notify_all();
}

bool HitLog::AllFound() const {
    std::lock_guard lk(mutex_);
    return found_.size() == expected_.size();
}

bool HitLog::WriterDone() const {
    std::lock_guard lk(mutex_);
    return writerDone_;
}

void HitLog::WaitUntilSettled(int quietMs) {
    std::unique_lock lk(mutex_);
    const auto allFound = [this] { return found_.size() == expected_.size(); };
    changed_.wait(lk, [&] { return allFound() || writerDone_; });
    while (!allFound()) {
        const std::uint64_t before = activity_.load(std::memory_order_relaxed);
        if (!changed_.wait_for(lk, std::chrono::milliseconds(quietMs), allFound) &&
            activity_.load(std::memory_order_relaxed) == before)
            return;
    }
}

std::size_t HitLog::Found() const {
    std::lock_guard lk(mutex_);
    return found_.size();
}

std::size_t HitLog::FalseHits() const {
    std::lock_guard lk(mutex_);
    return falseHits_.size();
}

std::uint32_t HitLog::MostLinesForOnePath() const {
    std::lock_guard lk(mutex_);
    std::uint32_t most = 0;
    for (const auto& [path, lines] : linesPerPath_)
        most = std::max(most, lines);
    return most;
}

Clock::time_point HitLog::LastHit() const {
    std::lock_guard lk(mutex_);
    Clock::time_point last{};
    for (const auto& [path, when] : found_)
        last = std::max(last, when);
    return last;
}

std::optional<Clock::time_point> HitLog::FoundAt(const std::string& path) const {
    std::lock_guard lk(mutex_);
    const auto hit = found_.find(path);
    if (hit == found_.end())
        return std::nullopt;
    return hit->second;
}

Clock::time_point HitLog::WriterEnd() const {
    std::lock_guard lk(mutex_);
    return writerEnd_;
}

} // namespace bench
