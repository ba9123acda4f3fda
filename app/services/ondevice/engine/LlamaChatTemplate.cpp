// Chat templates run by llama.cpp's Jinja engine. llama_chat_apply_template
// only recognises template families by their text and never runs them, so a
// line a template sets for itself (such as "enable_thinking = false") would
// change nothing; the Jinja engine runs the template as the model's own
// tooling does.
#include "services/ondevice/engine/LlamaRuntime.h"

#include <jinja/lexer.h>
#include <jinja/parser.h>
#include <jinja/runtime.h>
#include <jinja/value.h>

#include <exception>
#include <string>

std::optional<QString> LlamaRuntime::renderChatTemplate(const QString &chatTemplate, const QList<Message> &messages,
                                                        const QString &bosToken, const QString &eosToken)
{
    // Only Jinja templates: a bare family name ("chatml") is llama.cpp's to format.
    if (!chatTemplate.contains(QLatin1String("{%")) && !chatTemplate.contains(QLatin1String("{{"))) return std::nullopt;
    try {
        jinja::lexer lexer;
        const jinja::lexer_result tokens = lexer.tokenize(chatTemplate.toStdString());
        const jinja::program program = jinja::parse_from_tokens(tokens);
        jinja::context context(tokens.source);
        auto list = jinja::mk_val<jinja::value_array>();
        for (const Message &m : messages) {
            auto message = jinja::mk_val<jinja::value_object>();
            message->insert("role", jinja::mk_val<jinja::value_string>(m.role.toStdString()));
            if (m.content)
                message->insert("content", jinja::mk_val<jinja::value_string>(m.content->toStdString()));
            else
                message->insert("content", jinja::mk_val<jinja::value_none>());
            list->push_back(message);
        }
        context.set_val("messages", list);
        context.set_val("bos_token", jinja::mk_val<jinja::value_string>(bosToken.toStdString()));
        context.set_val("eos_token", jinja::mk_val<jinja::value_string>(eosToken.toStdString()));
        context.set_val("add_generation_prompt", jinja::mk_val<jinja::value_bool>(true));
        jinja::runtime runtime(context);
        const jinja::value result = runtime.execute(program);
        return QString::fromStdString(jinja::runtime::gather_string_parts(result)->as_string().str());
    } catch (const std::exception &) {
        // A template the engine cannot run: llama.cpp's own formatting takes over.
        return std::nullopt;
    }
}
