// Quitting never waits on a server that does not answer. The back end's shutdown lets running
// jobs finish, and a call on the network may have no deadline of its own (a stream, a slow
// upload), so the window's exit gives calls in flight a short grace (a save under way still
// lands) and then cuts every transfer still waiting, as the headless driver does at its drain
// deadline.
#pragma once

#include <chrono>
#include <functional>

namespace velmoria {

// The grace the window's exit gives calls on the network.
inline constexpr std::chrono::milliseconds kExitNetworkGrace{3000};

// Runs `stop` on the calling thread; if it has not returned `grace` after it began, the process's
// network waits are stopped (core/pools.h, never undone), so the calls it waits for end soon.
void stop_within_network_grace(const std::function<void()>& stop, std::chrono::milliseconds grace);

}  // namespace velmoria
