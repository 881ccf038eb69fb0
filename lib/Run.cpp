#include "lib/Run.h"

#include "lib/ParameterStack.h"
#include "lib/StringPool.h"
#include "pattern/TemplateDictionary.h"

namespace dotra {

namespace {
Run* g_current = nullptr;
}  // namespace

// Runs nest only in the sense that one may be created while another is still alive (tests); the most
// recently created one is current until it ends, then the one before it is current again.
Run::Run() : pool(std::make_unique<StringPool>()) {
    previous_ = g_current;
    g_current = this;
}

Run::~Run() {
    if (sink) sink->close();
    if (g_current == this) g_current = previous_;
}

Run* current_run() { return g_current; }

}  // namespace dotra
