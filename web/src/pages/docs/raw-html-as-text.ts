// A model's answer is words to read, and when it writes HTML (a form it explains, a <kbd> key) the
// member must see those words: the markup becomes text, never live markup and never left out.
// Inline HTML stays in its sentence as text; an HTML block reads as a code block.

interface Node {
  type: string;
  value?: string;
  children?: Node[];
  [key: string]: unknown;
}

// Containers whose children are blocks: an HTML node there is a block of its own.
const BLOCK_PARENTS = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

function visit(parent: Node): void {
  const children = parent.children;
  if (!children) return;
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    if (child.type === "html") {
      const value = child.value ?? "";
      children[i] = BLOCK_PARENTS.has(parent.type)
        ? { type: "code", lang: null, meta: null, value, position: child.position }
        : { type: "text", value, position: child.position };
      continue;
    }
    visit(child);
  }
}

/** A remark plugin: every raw HTML node of the Markdown tree becomes text. */
export function remarkRawHtmlAsText() {
  return (tree: Node) => visit(tree);
}
