// What the shell's reviewers need once a review is due: the page's review context, the editor review with its
// model call, the chat's posts and the auto-fix commit. Loaded with the first tick, apart from the first frame.

export { postToChat, recordAutoFix, surfaceFinding } from '../../llm/chat/post';
export { requestBufferEdits, runEditorReview } from '../../llm/review/editorReview';
export { treeProposalFrom } from '../../llm/review/proposals';
export { reviewContextOf } from '../../llm/review/storeContext';
export { commitAutoFix } from './autoFix';
