// A temporary folder tree for tests: write files, read them back, removed at the end.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quandrel::test {

class TempTree {
public:
    TempTree()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quandrel-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = tmpl;
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;
    ~TempTree()
    {
        std::error_code ec;
        // Give back write permission that a test took away, so that everything can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(m_root, ec);
    }

    // The root folder, ending with "/".
    std::string root() const { return m_root.string() + "/"; }
    std::string path(const std::string &relative) const { return root() + relative; }

    std::string write(const std::string &relative, const std::string &bytes) const
    {
        const auto p = m_root / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + p.string());
        return p.string();
    }

    std::string mkdir(const std::string &relative) const
    {
        std::filesystem::create_directories(m_root / relative);
        return path(relative);
    }

    // The whole content of any file; an empty text when it cannot be read.
    static std::string ReadFile(const std::string &fullPath)
    {
        std::ifstream in(fullPath, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string read(const std::string &relative) const { return ReadFile(path(relative)); }

    // The permission bits of an entry (links not followed).
    mode_t mode(const std::string &relative) const
    {
        struct stat st { };
        ::lstat(path(relative).c_str(), &st);
        return st.st_mode & 07777;
    }

    bool exists(const std::string &relative) const
    {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(m_root / relative, ec));
    }

    // Names directly in a folder of the tree (empty relative: the root).
    std::vector<std::string> names(const std::string &relative = {}) const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(m_root / relative))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path m_root;
};

}  // namespace quandrel::test
