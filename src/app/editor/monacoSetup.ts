// The editor build as the code pane uses it. The generated regions need only colouring, so the markup, style
// and data language services are switched off before any model exists: their providers would start workers
// of their own, and the pane runs exactly two kinds (the editor's and the script language's).

import * as monaco from 'monaco-editor';

const OFF = {} as const;
monaco.html.htmlDefaults.setModeConfiguration(OFF);
monaco.css.cssDefaults.setModeConfiguration(OFF);
monaco.json.jsonDefaults.setModeConfiguration(OFF);

export { monaco };
