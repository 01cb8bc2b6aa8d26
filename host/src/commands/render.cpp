#include "commands/render.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> render_snippet(const RenderSnippetRequest&) { return unavailable("Rendering a snippet in isolation"); }

}  // namespace marlix::commands
