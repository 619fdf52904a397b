// Making sure frpc is there: QV_FRPC, or the installed copy, or a verified
// download of the official frp release.
#pragma once

#include <string>

namespace frpc {

// home/frp/<frpVersion>/frpc(.exe); creates nothing.
std::string frpcPath();

// The frpc to run. Ends the program on failure.
std::string ensureFrpc();

}  // namespace frpc
