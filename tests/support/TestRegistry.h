#pragma once

#include <QTemporaryDir>

namespace quillor::test {

// Both registry stores moved into a fresh temporary folder while it lives, so
// a test starts with no keys and never touches the user's own stores.
class TestRegistry
{
public:
    TestRegistry();
    ~TestRegistry();
    TestRegistry(const TestRegistry &) = delete;
    TestRegistry &operator=(const TestRegistry &) = delete;

    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace quillor::test
