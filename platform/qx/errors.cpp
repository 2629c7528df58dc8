// errors.cpp - the message text of every error number the module reports.
#include "qx_utils.h"

// Turns an error number into fixed English text through one switch, with no state and no
// allocation. Each result is a string literal, so the pointer stays good for the life of the
// program, and a caller must neither free it nor write through it. The numbers have gaps: one
// without a case, such as 16, zero or a negative, gives the default text, never null.
extern "C" const char *gen_err_msg(int n)
{
    switch (n) {
    case 11: return "Missing required parameter";
    case 12: return "Invalid parameter value";
    case 13: return "Parameter contains characters that are not allowed";
    case 14: return "The WireGuard configuration file does not exist";
    case 15: return "The peer does not belong to the given group";
    case 17: return "The peer in use by the running tunnel cannot be removed";
    case 18: return "The WireGuard tool is not installed";
    case 24: return "Failed to generate a WireGuard key pair";
    case 29: return "The OpenVPN client is enabled; stop it or change the route policy first";
    case 30: return "The configuration could not be saved";
    case 31: return "The configuration could not be read";
    case 100: return "The provider rejected the account";
    case 101: return "This group is not served by a supported provider";
    case 102: return "Missing password";
    case 104: return "The provider offers no usable location";
    case 107: return "The provider request failed or its answer was unusable";
    case 201: return "No uploaded file was found";
    case 205: return "The account has reached the provider's limit of keys or addresses";
    default: return "Unknown error";
    }
}
