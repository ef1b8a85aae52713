#include "support/log_capture.h"

#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "common/log/log.h"

namespace test_support {

struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LoggedMessage> messages;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    messages.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  auto logger = std::make_shared<spdlog::logger>("capture", sink_);
  logger->set_level(spdlog::level::info);
  common::log::set_active_logger(std::move(logger));
}

LogCapture::~LogCapture() { common::log::set_active_logger(nullptr); }

const std::vector<LoggedMessage>& LogCapture::messages() const { return sink_->messages; }

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> texts;
  for (const auto& message : sink_->messages) texts.push_back(message.text);
  return texts;
}

void LogCapture::clear() { sink_->messages.clear(); }

}  // namespace test_support
