// The tool's lines on standard output, as users read them.
#pragma once

#include <string>

#include "support/service_data.h"

namespace test_support {

inline const std::string kRegistering = "镜像基线注册中...";
inline const std::string kRegistrationFailed = "镜像注册失败，服务端报告的错误原因为：";
inline const std::string kQueryFailed = "获取基线失败，服务端报告的错误原因为：";
inline const std::string kComputationFailed = "镜像基线注册失败!请检查镜像地址是否正确";
inline const std::string kDeletionFailed = "基线管理服务请求失败!请联系oncall处理";
inline const std::string kNoVersion =
    "镜像基线注册错误：镜像地址格式不满足注册基线要求，需要指定镜像版本";
inline const std::string kAlreadyRegistered =
    "提示：待更新的镜像已注册过基线，不建议进行重复注册。建议更新镜像标签后再进行机密容器更新。";
inline const std::string kBaselineSkipped = "提示：基线更新已跳过。";

inline std::string registered_line(const std::string& image_url, const std::string& value) {
  return "镜像" + image_url + "已成功注册基线，基线值：" + value;
}

inline std::string updated_line(const std::string& service_id, const std::string& image_url) {
  return "机密容器'" + service_id + "'的镜像已更新为'" + image_url + "'";
}

// The lines of a run that moves kServiceId to kImageUrl with kBaselineValue.
inline const std::string kRegistered = registered_line(kImageUrl, kBaselineValue);
inline const std::string kUpdated = updated_line(kServiceId, kImageUrl);

// What standard error names after a run that left something at kServiceId
// not done or unknown, each line with its line break: the service, and the
// baseline once the registration gave kImageId.
inline const std::string kLookAtService = "查看：dorv wyl describe-service " + kServiceId + "\n";
inline const std::string kLookAtBoth =
    kLookAtService + "查看：dorv wyl describe-baseline " + kImageId + "\n";

}  // namespace test_support
