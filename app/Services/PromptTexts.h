#pragma once

#include <QString>

// The German prompt texts that the agent bridges send. Each text is kept
// byte for byte; the tests compare them with fixture copies.
namespace tolvar::PromptTexts {

// The editable template of the deep re-entry analysis, with the placeholders
// {{project_path}}, {{is_repo}}, {{total_commits}}, {{stale_days}} and
// {{last_commit_message}}. It is also the settings' default template.
QString defaultReentryTemplate();

} // namespace tolvar::PromptTexts
