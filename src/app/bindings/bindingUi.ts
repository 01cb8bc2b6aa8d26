// Lives in services/bindings/bindingUi.ts; this door stays only until the canvas imports it there.
export { bindingUiStore, useBindingUi } from '../../services/bindings/bindingUi';
