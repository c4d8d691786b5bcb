// What the layers above use of the SDK core, which they reach only through
// this layer: the errors a request ends with, the abort check of a run, the
// form of a service or region, and the run's secrets with their hiding.
#pragma once

#include "zelmorasdkcore/api_client.h"
#include "zelmorasdkcore/dns_label.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/redaction.h"
