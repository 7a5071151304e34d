#include "tests/support/TestRegistry.h"

namespace quillor::test {

TestRegistry::TestRegistry()
{
    qputenv("QUILLOR_REGISTRY_DIR", m_dir.path().toLocal8Bit());
}

TestRegistry::~TestRegistry()
{
    // A successor made before this one went away keeps its own folder.
    if (qEnvironmentVariable("QUILLOR_REGISTRY_DIR") == m_dir.path())
        qunsetenv("QUILLOR_REGISTRY_DIR");
}

} // namespace quillor::test
