// The export's own planning of the site's files and handover steps, registered with context assembly so the
// model is told about exactly the files an export or a deploy would write.

import { registerDeliveryPlanner, type DeliveryPlanner } from '../../llm/context/fromStores';
import { gatherSiteFiles, storeTrees } from '../export/useSiteFiles';

export const exportDeliveryPlanner: DeliveryPlanner = (state) => {
  const planned = gatherSiteFiles({ site: state.site, trees: storeTrees(state), snippets: state.snippets });
  return {
    files: planned.files.map(({ kind, fileName, reason, removable, state: fileState, detail }) => ({
      kind,
      fileName,
      reason,
      removable,
      state: fileState,
      ...(detail !== undefined ? { detail } : {}),
    })),
    steps: planned.steps.map(({ label, detail, done, ticked }) => ({ label, detail, done, ticked })),
  };
};

registerDeliveryPlanner(exportDeliveryPlanner);
