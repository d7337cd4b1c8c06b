// SPDX-License-Identifier: Apache-2.0
#include "printerapp/layout_preview.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/cf/unique_fd.hpp"
#include "printerapp/app_context.hpp"
#include "printerapp/job_folder.hpp"

namespace vlprinterapp {

namespace {

// How many sets of pictures are kept, in memory and on disk; the least recently used go first.
constexpr size_t kMaxKept = 12;
// How many failed layouts are remembered, so that a page asking again does not render again at
// once, and how long: a render may have failed for a passing reason (a busy machine's time limit).
constexpr size_t kMaxFailed = 32;
constexpr std::chrono::seconds kRetryAfter{60};
// The largest picture read back from the cache folder.
constexpr off_t kMaxPictureFile = 4 << 20;

// A key as layouts make them: 16 hexadecimal digits, safe as part of a file name.
bool validKey(const std::string& key) {
    return key.size() == 16 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string pictureName(const std::string& key, size_t number) {
    return key + "-" + std::to_string(number) + ".png";
}

// The content of a regular file of the server's in the folder; nullopt when there is none.
std::optional<std::string> readOwnFile(const std::string& folder, const std::string& name) {
    const cf::UniqueFd file(::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st = {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > kMaxPictureFile)
        return std::nullopt;
    std::string content(static_cast<size_t>(st.st_size), '\0');
    size_t have = 0;
    while (have < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + have, content.size() - have);
        if (got <= 0) return std::nullopt;
        have += static_cast<size_t>(got);
    }
    return content;
}

// Writes a file in the folder whole or not at all (a new file renamed into place), mode 0600.
bool writeOwnFile(const std::string& folder, const std::string& name, const std::string& content) {
    std::string temporary = folder + "/.new-XXXXXX";
    const cf::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) return false;
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = ::write(file.get(), content.data() + done, content.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    if (done != content.size() || ::rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The names in a folder but "." and "..".
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

}  // namespace

struct LayoutPreviews::Impl {
    struct Kept {
        std::vector<std::string> images;
        unsigned long long used = 0;  // when it was last asked for, by a counter
    };

    std::mutex mutex;
    std::condition_variable wake;
    bool configured = false;
    bool stopping = false;
    std::string cacheDir;
    PreviewRenderSetup setup;
    std::map<std::string, Kept> kept;
    struct Failure {
        std::string problem;
        std::chrono::steady_clock::time_point when;
    };
    std::map<std::string, Failure> failed;
    std::map<int, std::string> shown;  // printer: the key of its last pictures
    std::deque<PreviewLayout> waiting;
    std::string rendering;  // the key of the render under way
    unsigned long long clock = 0;
    std::thread worker;

    // The pictures under key, from memory or the cache folder; null when there are none. Holds the lock.
    Kept* find(const std::string& key, size_t sides) {
        if (!validKey(key)) return nullptr;
        auto found = kept.find(key);
        if (found == kept.end()) {
            Kept loaded;
            for (size_t number = 1; number <= sides; ++number) {
                std::optional<std::string> image = readOwnFile(cacheDir, pictureName(key, number));
                if (!image) break;
                loaded.images.push_back(std::move(*image));
            }
            if (loaded.images.empty()) return nullptr;
            found = kept.emplace(key, std::move(loaded)).first;
            trim();
        }
        found->second.used = ++clock;
        return &found->second;
    }

    // Keeps at most kMaxKept sets of pictures in memory (the least recently used go) and on
    // disk (the oldest go). Holds the lock.
    void trim() {
        while (kept.size() > kMaxKept) {
            auto oldest = kept.begin();
            for (auto it = kept.begin(); it != kept.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            kept.erase(oldest);
        }
        std::map<std::string, time_t> written;  // key: when its first picture was written
        for (const std::string& name : namesIn(cacheDir)) {
            struct stat st = {};
            const size_t dash = name.rfind("-1.png");
            if (dash == std::string::npos || dash + 6 != name.size() || !validKey(name.substr(0, dash)) ||
                ::lstat((cacheDir + "/" + name).c_str(), &st) != 0)
                continue;
            written[name.substr(0, dash)] = st.st_mtime;
        }
        while (written.size() > kMaxKept) {
            auto oldest = written.begin();
            for (auto it = written.begin(); it != written.end(); ++it)
                if (it->second < oldest->second) oldest = it;
            if (kept.count(oldest->first) == 0) removeFiles(oldest->first);
            written.erase(oldest);
        }
    }

    // Removes the picture files of a key.
    void removeFiles(const std::string& key) const {
        for (size_t number = 1; number <= kMaxPreviewSides; ++number)
            ::unlink((cacheDir + "/" + pictureName(key, number)).c_str());
    }

    // The background thread: one render at a time, the pictures kept when it succeeds.
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping) return;
            const PreviewLayout layout = std::move(waiting.front());
            waiting.pop_front();
            rendering = layout.key;
            lock.unlock();
            const PreviewRender render = renderLayoutPreview(layout, setup, [this] {
                const std::lock_guard<std::mutex> stopLock(mutex);
                return stopping || setup.app->stopping.load();
            });
            lock.lock();
            rendering.clear();
            if (stopping) return;
            if (render.images.empty()) {
                if (failed.size() >= kMaxFailed) failed.erase(failed.begin());
                failed[layout.key] = Failure{render.problem, std::chrono::steady_clock::now()};
                continue;
            }
            removeFiles(layout.key);
            for (size_t number = 1; number <= render.images.size(); ++number)
                (void)writeOwnFile(cacheDir, pictureName(layout.key, number), render.images[number - 1]);
            kept[layout.key] = Kept{render.images, ++clock};
            trim();
        }
    }

    // What a previous server left: half-written pictures and the folders of a render.
    void removeLeftovers() {
        for (const std::string& name : namesIn(cacheDir)) {
            if (name.rfind("job-", 0) == 0) removeFolderTree(cacheDir + "/" + name);
            if (name.rfind(".new-", 0) == 0 || name.rfind("render-", 0) == 0) ::unlink((cacheDir + "/" + name).c_str());
        }
    }
};

LayoutPreviews::LayoutPreviews() : impl_(std::make_unique<Impl>()) {}

LayoutPreviews::~LayoutPreviews() {
    stop();
}

void LayoutPreviews::configure(const std::string& cacheDir, const PreviewRenderSetup& setup) {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->configured) return;
    impl_->configured = true;
    impl_->cacheDir = cacheDir;
    impl_->setup = setup;
    impl_->setup.workDir = cacheDir;
    impl_->removeLeftovers();
}

PreviewPictures LayoutPreviews::pictures(int printerId, const PreviewLayout& layout) {
    Impl& impl = *impl_;
    const std::lock_guard<std::mutex> lock(impl.mutex);
    PreviewPictures pictures;
    if (!impl.configured || impl.stopping) {
        pictures.state = PreviewPictures::State::Failed;
        pictures.problem = "the server makes no previews";
        return pictures;
    }
    if (const Impl::Kept* ready = impl.find(layout.key, static_cast<size_t>(layout.sides))) {
        impl.shown[printerId] = layout.key;
        pictures.state = PreviewPictures::State::Ready;
        pictures.key = layout.key;
        pictures.count = ready->images.size();
        return pictures;
    }
    if (const auto failed = impl.failed.find(layout.key); failed != impl.failed.end()) {
        if (std::chrono::steady_clock::now() - failed->second.when < kRetryAfter) {
            pictures.state = PreviewPictures::State::Failed;
            pictures.problem = failed->second.problem;
            return pictures;
        }
        impl.failed.erase(failed);
    }
    pictures.state = PreviewPictures::State::Rendering;
    bool asked = impl.rendering == layout.key;
    for (const PreviewLayout& waiting : impl.waiting) asked = asked || waiting.key == layout.key;
    if (!asked) {
        // At most kMaxKept layouts wait; past that the oldest wish is dropped.
        if (impl.waiting.size() >= kMaxKept) impl.waiting.pop_front();
        impl.waiting.push_back(layout);
        if (!impl.worker.joinable()) impl.worker = std::thread([&impl] { impl.run(); });
        impl.wake.notify_one();
    }
    if (const auto previous = impl.shown.find(printerId); previous != impl.shown.end()) {
        if (const Impl::Kept* before = impl.find(previous->second, kMaxPreviewSides)) {
            pictures.key = previous->second;
            pictures.count = before->images.size();
        }
    }
    return pictures;
}

std::string LayoutPreviews::picture(const std::string& key, int number) {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->configured || number < 1 || number > kMaxPreviewSides) return {};
    const Impl::Kept* pictures = impl_->find(key, kMaxPreviewSides);
    if (pictures == nullptr || static_cast<size_t>(number) > pictures->images.size()) return {};
    return pictures->images[static_cast<size_t>(number) - 1];
}

void LayoutPreviews::stop() {
    {
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->worker.joinable()) impl_->worker.join();
}

}  // namespace vlprinterapp
