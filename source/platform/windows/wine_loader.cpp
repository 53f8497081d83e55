#include "platform/wine_loader.h"

// A Windows build starts Windows programs directly: there is no Wine to find.
namespace tocata::platform {

std::filesystem::path findWineLoader() { return {}; }
std::filesystem::path findWine32Loader() { return {}; }
std::filesystem::path findWineLoaderFor(WindowsMachine) { return {}; }
// No program goes through Wine here, Windows programs included.
WindowsMachine wineMachineOf(const std::filesystem::path&) { return WindowsMachine::notWindows; }
std::filesystem::path findWineServer(const std::filesystem::path&) { return {}; }

}  // namespace tocata::platform
