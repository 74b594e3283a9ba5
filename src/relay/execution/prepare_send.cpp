#include "relay/execution/prepare_send.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ai/request_validation.h"

namespace tamberlyn::relay::execution {

namespace {

using ai::BrokerStatusCode;
using namespace std::string_view_literals;

// Only each service's own API hosts. Hosts whose purpose is to carry data on to other people
// (webhooks, object storage, file and content hosts) are left out, so one approval of a call
// to a service never lets the value reach a stranger's webhook, bucket or page; a send to such
// a host is scoped to that host alone and asks for an approval of its own.
constexpr std::array kGitHub = {"api.github.com"sv, "uploads.github.com"sv};
constexpr std::array kVercel = {"api.vercel.com"sv};
constexpr std::array kGoogle = {"firebase.googleapis.com"sv,
                                "firestore.googleapis.com"sv,
                                "identitytoolkit.googleapis.com"sv,
                                "securetoken.googleapis.com"sv,
                                "fcm.googleapis.com"sv,
                                "firebasehosting.googleapis.com"sv,
                                "oauth2.googleapis.com"sv,
                                "generativelanguage.googleapis.com"sv,
                                "sheets.googleapis.com"sv,
                                "androidpublisher.googleapis.com"sv};
constexpr std::array kOpenAi = {"api.openai.com"sv};
constexpr std::array kAnthropic = {"api.anthropic.com"sv};
constexpr std::array kStripe = {"api.stripe.com"sv, "files.stripe.com"sv};
constexpr std::array kRevenueCat = {"api.revenuecat.com"sv};
constexpr std::array kCloudflare = {"api.cloudflare.com"sv};
constexpr std::array kNpm = {"registry.npmjs.org"sv};
constexpr std::array kSupabase = {"api.supabase.com"sv};
constexpr std::array kDodo = {"live.dodopayments.com"sv, "test.dodopayments.com"sv,
                              "api.dodopayments.com"sv};
constexpr std::array kSlack = {"slack.com"sv};
constexpr std::array kDiscord = {"discord.com"sv, "discordapp.com"sv};
constexpr std::array kTelegram = {"api.telegram.org"sv};
constexpr std::array kNotion = {"api.notion.com"sv};
constexpr std::array kLinear = {"api.linear.app"sv};
constexpr std::array kAtlassian = {"api.atlassian.com"sv};
constexpr std::array kSendGrid = {"api.sendgrid.com"sv};
constexpr std::array kResend = {"api.resend.com"sv};
constexpr std::array kMailgun = {"api.mailgun.net"sv};
constexpr std::array kTwilio = {"api.twilio.com"sv};
constexpr std::array kDockerHub = {"hub.docker.com"sv, "registry-1.docker.io"sv, "auth.docker.io"sv,
                                   "index.docker.io"sv};
constexpr std::array kEuropeanCommission = {"ec.europa.eu"sv};

const std::array<ServiceGroup, 23> kServiceGroups = {{
    {"GitHub", kGitHub},
    {"Vercel", kVercel},
    {"Firebase and Google APIs", kGoogle},
    {"OpenAI", kOpenAi},
    {"Anthropic", kAnthropic},
    {"Stripe", kStripe},
    {"RevenueCat", kRevenueCat},
    {"Cloudflare", kCloudflare},
    {"npm registry", kNpm},
    {"Supabase", kSupabase},
    {"Dodo Payments", kDodo},
    {"Slack", kSlack},
    {"Discord", kDiscord},
    {"Telegram", kTelegram},
    {"Notion", kNotion},
    {"Linear", kLinear},
    {"Atlassian", kAtlassian},
    {"SendGrid", kSendGrid},
    {"Resend", kResend},
    {"Mailgun", kMailgun},
    {"Twilio", kTwilio},
    {"Docker Hub", kDockerHub},
    {"European Commission", kEuropeanCommission},
}};

bool holds_placeholder(std::string_view text) {
  return text.find(kValuePlaceholder) != std::string_view::npos;
}

}  // namespace

std::span<const ServiceGroup> service_groups() noexcept { return kServiceGroups; }

std::vector<std::string> send_origin_hosts(std::string_view host) {
  for (const auto& group : kServiceGroups) {
    if (std::find(group.hosts.begin(), group.hosts.end(), host) != group.hosts.end()) {
      return {group.hosts.begin(), group.hosts.end()};
    }
  }
  return {std::string(host)};
}

std::vector<std::string> headers_with_placeholder(
    std::span<const std::pair<std::string, std::string>> headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) {
    if (holds_placeholder(value)) names.push_back(name);
  }
  return names;
}

ai::ApprovalSend describe_send(const ai::SendRequest& request, std::string_view host,
                               std::vector<std::string> origin) {
  ai::ApprovalSend send;
  send.hosts = std::move(origin);
  send.method = request.method;
  constexpr std::string_view kScheme = "https://";
  const std::string_view url = request.url;
  const auto rest = url.substr(std::min(url.size(), kScheme.size()));
  const auto slash = rest.find('/');
  send.url = std::string(kScheme) + std::string(host) +
             (slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash)));
  send.value_headers = headers_with_placeholder(request.headers);
  send.value_in_body = request.body.has_value() && holds_placeholder(*request.body);
  send.value_in_url = holds_placeholder(request.url);
  send.request = request;
  return send;
}

GrantAnswer prepare_send_request(const GrantIntake& intake, const IntakeRequest& request,
                                 const Deadline& deadline, const Uuid& field_id,
                                 const ai::SendRequest& send) {
  const auto invalid = [&] {
    return error_receipt(request.request_id, BrokerStatusCode::InvalidRequest);
  };
  if (ai::validate_send_request(send)) return invalid();
  const bool placeholder = holds_placeholder(send.url) ||
                           !headers_with_placeholder(send.headers).empty() ||
                           (send.body && holds_placeholder(*send.body));
  if (!placeholder) return invalid();
  auto host = ai::https_url_host(send.url);
  if (!host) return invalid();
  std::transform(host->begin(), host->end(), host->begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  auto origin = send_origin_hosts(*host);
  auto scope = vault::OperationScope::send(vault::OriginScope{origin});

  const Uuid ids[] = {field_id};
  auto lookup = with_vault_manager(
      intake.access,
      [&](vault::VaultManager& manager, std::uint64_t epoch) -> StatusOr<GrantQuestion> {
        if (deadline_reached(deadline, intake.access.clock)) {
          return std::unexpected(BrokerStatusCode::Expired);
        }
        if (epoch != request.lock_epoch) return std::unexpected(BrokerStatusCode::Denied);
        auto revisions = check_request_record(manager, intake.requests, request, ids);
        if (!revisions) return std::unexpected(revisions.error());
        auto grant = look_up_field_grant(manager, request, field_id, scope);
        if (!grant) return std::unexpected(grant.error());
        GrantQuestion question{scope, {std::move(*grant)}, std::move(*revisions), true, {}};
        return question;
      });
  if (!lookup) return error_receipt(request.request_id, lookup.error());
  lookup->card.send = describe_send(send, *host, std::move(origin));
  return find_or_request_grant(intake, request, std::move(*lookup));
}

}  // namespace tamberlyn::relay::execution
