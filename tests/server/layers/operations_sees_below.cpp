// The control: a layer sees every folder it uses, so the refusals above are the layers' own.
#include "ConnectionPool.h"
#include "HttpServer.h"
#include "Log.h"
#include "RemoteModule.h"
