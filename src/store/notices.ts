// The one sentence of the store core: the answer a placement gets while a project is still opening. It is
// no refusal: the held placement lands the moment the load does.

export const LOAD_GATE_HELD_NOTICE = 'The project is still opening — the placement lands the moment it does.';
