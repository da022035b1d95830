#pragma once
// Test helpers for the process environment: a private folder for one test, environment
// variables set for one test, and HOME with the XDG folders pointed at a private folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testenv {

// A fresh private folder under /tmp, removed afterwards. Throws when none can be made (the test
// then fails), so that a test never works in, or removes, a folder it did not make.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "ombrix-test") {
        std::string templ = "/tmp/" + prefix + "-XXXXXX";
        if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary folder");
        m_root = templ;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

// Sets an environment variable (null: unsets it) and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
        if (const char* v = ::getenv(m_name.c_str())) m_saved = v;
        if (value) ::setenv(m_name.c_str(), value, 1);
        else ::unsetenv(m_name.c_str());
    }
    ~ScopedEnv() {
        if (m_saved) ::setenv(m_name.c_str(), m_saved->c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// Points HOME at a fresh private folder and unsets the XDG folders for one test.
class ScopedHome {
public:
    const std::filesystem::path& root() const { return m_folder.root(); }

private:
    TempFolder m_folder;
    ScopedEnv m_home{"HOME", m_folder.root().c_str()};
    ScopedEnv m_data{"XDG_DATA_HOME", nullptr};
    ScopedEnv m_pictures{"XDG_PICTURES_DIR", nullptr};
    ScopedEnv m_config{"XDG_CONFIG_HOME", nullptr};  // user-dirs.dirs is read from the private home
};

}  // namespace testenv
