#pragma once

#include <QString>

namespace tolvar::PromptTexts {

// The editable template of the deep re-entry analysis, with the placeholders
// {{project_path}}, {{is_repo}}, {{total_commits}}, {{stale_days}} and
// {{last_commit_message}}. It is also the settings' default template, which
// is why it lives beside the settings record rather than with the other
// prompt texts.
QString defaultReentryTemplate();

} // namespace tolvar::PromptTexts
