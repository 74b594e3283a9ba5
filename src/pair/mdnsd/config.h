// The build settings that libmdnsd's public headers ask for by the name "config.h" (its own
// build's file, not installed): the socket headers this system has.
#pragma once

#define HAVE_NETINET_IN_H 1
#define HAVE_SYS_SOCKET_H 1
