// Lives in services/shell/treeTexts.ts; this door stays only until the start-up and export modules import it there.
export { forgetTreeTexts, knownTreeText, rememberTreeText } from '../services/shell/treeTexts';
