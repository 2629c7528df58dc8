// peer_fixtures.h - keys and sections the packaging tests store: real
// WireGuard keys holding "+", "/" and "=", and a provider group that holds
// the interface settings its peers go without.
#pragma once

#include <string>

namespace packaging_tests {

inline const std::string client_key = "yHIOSVk4lOTEcuupmSWPUMU6Tcg+pAc7W+G8D/rkcE8=";
inline const std::string group_key = "UP1rDTSzwTPml0zmCUOEq/oiYhwPN+bhpoamj5h+x2g=";
inline const std::string server_key = "EDxCJqfaeXsQwgC2Hf6Cy/06N+iXz40TIqVWEKCVyUE=";
inline const std::string shared_key = "C/Bw9Lp9mezt+Ah/9g4kGi//IKF+3R4lJI810pFoYb8=";

inline const std::string provider_group = "config groups 'group_3'\n"
                                          "\toption group_name 'AzireVPN'\n"
                                          "\toption group_type '1'\n"
                                          "\toption private_key '" + group_key + "'\n"
                                          "\toption address_v4 '10.64.1.2/32'\n"
                                          "\toption address_v6 'fc00:bbbb::2/128'\n"
                                          "\toption dns '10.64.0.1'\n";

} // namespace packaging_tests
